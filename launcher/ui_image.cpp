/*
 * Loads a picture file through the image kit and draws it scaled into a rectangle. Load discards
 * the previous image before it looks at the path, so a failed load leaves nothing to draw, and
 * Draw returns 0 until the image is both visible and decoded.
 */
#include "ui_image.h"

#include <cwchar>
#include <cwctype>
#include <new>

DWORD CUIImage::FormatForPath(int format, const wchar_t* path) {
  if (format == IMAGEKIT_FORMAT_BMP || format == IMAGEKIT_FORMAT_JPG || format == IMAGEKIT_FORMAT_PNG)
    return (DWORD)format;
  wchar_t upper[256] = L"";
  if (path) {
    // The search sees at most the first 255 characters, so an extension further along gives
    // IMAGEKIT_FORMAT_UNKNOWN. A null path leaves the buffer empty, with the same result.
    wcsncpy(upper, path, 255);
    upper[255] = L'\0';
  }
  for (wchar_t* p = upper; *p; ++p) *p = (wchar_t)towupper(*p);
  if (wcsstr(upper, L".BMP")) return IMAGEKIT_FORMAT_BMP;
  if (wcsstr(upper, L".JPG") || wcsstr(upper, L".JPEG")) return IMAGEKIT_FORMAT_JPG;
  if (wcsstr(upper, L".PNG")) return IMAGEKIT_FORMAT_PNG;
  return IMAGEKIT_FORMAT_UNKNOWN;
}

int CUIImage::CreateImage() {
  DestroyImage();
  m_pImage = new (std::nothrow) CImageKit(IMAGEKIT_FORMAT_UNKNOWN);
  return m_pImage != nullptr;
}

void CUIImage::DestroyImage() {
  if (!m_pImage) return;
  if (m_pImage->IsValid()) m_pImage->Destroy();
  delete m_pImage;
  m_pImage = nullptr;
}

int CUIImage::Load(int format, const wchar_t* path) {
  if (!CreateImage()) return 0;
  if (!path || !*path) return 0;
  m_pImage->Load(path, FormatForPath(format, path));
  return m_pImage->IsValid() ? 1 : 0;
}

int CUIImage::Draw(HDC hdc) {
  if (!m_nVisible || !HasPixels()) return 0;
  m_pImage->Draw(hdc, m_rc.left, m_rc.top, GetWidth(), GetHeight(), nullptr, false);
  return 1;
}

void ShowImage(CUIImageBase* image, const wchar_t* path, int x, int y, int w, int h) {
  image->Load(0, path);
  image->SetRect(x, y, w, h);
  image->SetVisible(1);
}
