// Pictures of the Launcher's views: a decoded image (the image kit) drawn
// into a rectangle. Images are not elements: they take no input.
#pragma once

#include <windows.h>
#include <pl_imagekit.h>

class CUIImageBase {
 public:
  CUIImageBase() = default;
  virtual ~CUIImageBase() = default;
  CUIImageBase(const CUIImageBase&) = delete;
  CUIImageBase& operator=(const CUIImageBase&) = delete;

  virtual int Load(int format, const wchar_t* path) = 0;
  virtual int Draw(HDC hdc) = 0;
  virtual void SetRect(int x, int y, int w, int h) { m_rc = {x, y, x + w, y + h}; }
  virtual int GetLeft() const { return m_rc.left; }
  virtual int GetTop() const { return m_rc.top; }
  virtual int GetWidth() const { return m_rc.right - m_rc.left; }
  virtual int GetHeight() const { return m_rc.bottom - m_rc.top; }
  virtual void SetVisible(int visible) { m_nVisible = visible; }
  virtual int IsVisible() const { return m_nVisible; }
  virtual int CreateImage() = 0;
  virtual void DestroyImage() = 0;

 protected:
  CImageKit* m_pImage = nullptr;
  RECT m_rc{0, 0, 0, 0};
  int m_nVisible = 0;
};

class CUIImage : public CUIImageBase {
 public:
  ~CUIImage() override { DestroyImage(); }
  // Decodes the file once. format 1 (BMP), 3 (JPEG) or 4 (PNG) is used as
  // given; any other value picks the format from the path's text (".BMP",
  // then ".JPG"/".JPEG", then ".PNG", anywhere in the path, any case), else
  // from the content. A wrong guess is retried with detection. Returns 1
  // when the image then holds pixels.
  int Load(int format, const wchar_t* path) override;
  // Draws the picture scaled into the rectangle; 0 when invisible or empty.
  int Draw(HDC hdc) override;
  int CreateImage() override;
  void DestroyImage() override;
  bool HasPixels() const { return m_pImage && m_pImage->IsValid(); }

  // The kit format chosen for a path (exposed for tests).
  static DWORD FormatForPath(int format, const wchar_t* path);
};

// Loads a picture (format from the path), places it at x, y with size w x h
// and shows it: how a view sets up each of its fixed pictures.
void ShowImage(CUIImageBase* image, const wchar_t* path, int x, int y, int w, int h);
