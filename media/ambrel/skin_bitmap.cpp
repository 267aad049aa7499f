/*
 * Turns picture files into screen-compatible GDI bitmaps by way of the platform's COM imaging
 * library. Both loaders start COM, open the file and paint it inside MakeBitmap's callback, then
 * hand the finished bitmap to the caller, who owns it. TSkinBitmap wraps one such bitmap with its
 * size and drops the old one before each load.
 */
#include "skin_bitmap.h"

#include <pl_imaging.h>

namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  // Hands out the raw slot without releasing what it holds, so it is meant for a pointer that is
  // still empty.
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// The component library for one load, released on every path.
struct ComScope {
  bool ok;
  // A thread where COM already runs in the same mode also reports success, and that call needs its
  // own CoUninitialize. A failed call must not be paired with one.
  ComScope() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComScope() {
    if (ok) CoUninitialize();
  }
};

// The steps stop at the first failure. Whatever was obtained by then stays in the caller's
// pointers and is released there.
bool OpenImage(const wchar_t* path, ComPtr<IImagingFactory>* factory, ComPtr<IImage>* image, ImageInfo* info) {
  return SUCCEEDED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                    reinterpret_cast<void**>(factory->out()))) &&
         SUCCEEDED((*factory)->CreateImageFromFile(path, image->out())) && SUCCEEDED((*image)->GetImageInfo(info));
}

// Runs draw on a memory DC holding a new screen-compatible w x h bitmap;
// the bitmap, or null when it cannot be made.
template <typename Draw>
HBITMAP MakeBitmap(int w, int h, Draw draw) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // A zero or negative size gives null, and draw is then never called.
  HBITMAP bitmap = w > 0 && h > 0 ? CreateCompatibleBitmap(screen, w, h) : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(mem, bitmap);
    draw(mem);
    // The bitmap has to leave this DC before it is returned, because GDI allows a bitmap in only
    // one DC at a time.
    SelectObject(mem, old);
  }
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// The image library's aspect fit (the browser does not link that library):
// never enlarged; the width first, then the height from the picture's own size.
void FitInBox(unsigned int boxW, unsigned int boxH, unsigned int w0, unsigned int h0, unsigned int* w,
              unsigned int* h) {
  *w = w0;
  *h = h0;
  // A 1600 x 1200 picture in an 800 x 480 box first becomes 800 x 600. That is still too high, so
  // the second step makes it 640 x 480. Neither division can meet a zero, since each runs only
  // when the picture's side exceeds the box. A very flat picture can round to height 0: 2000 x 1
  // gives 1 * 800 / 2000 = 0.
  if (boxW < w0) {
    *h = h0 * boxW / w0;
    *w = boxW;
  }
  if (boxH < *h) {
    *w = w0 * boxH / h0;
    *h = boxH;
  }
}

void DeleteBitmap(HBITMAP* b) {
  if (*b) DeleteObject(*b);
  *b = nullptr;
}

}  // namespace

int LoadImageFitted(const wchar_t* path, unsigned int box[2], HBITMAP* out) {
  // Declared before the interface pointers so that it is destroyed after them: they must be
  // released while COM is still running.
  ComScope com;
  if (!com.ok) return 0;
  // From here on a failed load leaves *out null, not the earlier picture.
  DeleteBitmap(out);
  ComPtr<IImagingFactory> factory;
  ComPtr<IImage> image;
  ComPtr<IImage> thumb;
  ImageInfo info{};
  if (!path || !OpenImage(path, &factory, &image, &info)) return 0;
  unsigned int w, h;
  FitInBox(box[0], box[1], info.Width, info.Height, &w, &h);
  // Rejects sizes that the fit has rounded down to nothing.
  if (w == 0 || h == 0 || FAILED(image->GetThumbnail(w, h, thumb.out()))) return 0;
  RECT rc{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  *out = MakeBitmap(static_cast<int>(w), static_cast<int>(h), [&](HDC dc) { thumb->Draw(dc, &rc, nullptr); });
  if (!*out) return 0;
  // The box is updated only on success; after a failure it still holds the limits passed in.
  box[0] = w;
  box[1] = h;
  return 1;
}

int LoadImageComposited(const wchar_t* path, int x, int y, HBITMAP background, int left, int top, int right, int bottom,
                        HBITMAP* out) {
  if (!path || !*path || !background) return 0;
  ComScope com;
  if (!com.ok) return 0;
  // The old bitmap goes before background is read, so background must not be the bitmap held in
  // *out.
  DeleteBitmap(out);
  ComPtr<IImagingFactory> factory;
  ComPtr<IImage> image;
  ImageInfo info{};
  if (!OpenImage(path, &factory, &image, &info)) return 0;
  *out = MakeBitmap(right - left, bottom - top, [&](HDC dc) {
    HDC src = CreateCompatibleDC(dc);
    // background must not be selected into another DC at this moment, or the selection fails.
    HGDIOBJ old = SelectObject(src, background);
    // The background goes in first, so that it shows through the picture's transparent parts.
    BitBlt(dc, 0, 0, right - left, bottom - top, src, left, top, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
    RECT rc{x, y, x + static_cast<LONG>(info.Width), y + static_cast<LONG>(info.Height)};
    image->Draw(dc, &rc, nullptr);
  });
  return *out ? 1 : 0;
}

TSkinBitmap::~TSkinBitmap() { Free(); }

void TSkinBitmap::Free() {
  DeleteBitmap(&m_hBitmap);
  m_nWidth = m_nHeight = 0;
}

int TSkinBitmap::LoadFitted(const wchar_t* path) {
  // Freeing first means that a failed load leaves the object empty with size 0. It also rules out
  // passing this object's own bitmap as background in LoadComposited.
  Free();
  unsigned int box[2] = {800, 480};
  if (!LoadImageFitted(path, box, &m_hBitmap)) return 0;
  m_nWidth = box[0];
  m_nHeight = box[1];
  return 1;
}

int TSkinBitmap::LoadComposited(const wchar_t* path, int x, int y, HBITMAP background, int left, int top, int right,
                                int bottom) {
  Free();
  if (!LoadImageComposited(path, x, y, background, left, top, right, bottom, &m_hBitmap)) return 0;
  m_nWidth = static_cast<unsigned int>(right - left);
  m_nHeight = static_cast<unsigned int>(bottom - top);
  return 1;
}

void TSkinBitmap::Draw(HDC hdc, int x, int y, int cx, int cy) const {
  if (!m_hBitmap) return;
  HDC src = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(src, m_hBitmap);
  // Nothing is scaled: a smaller cx or cy crops the picture from its top left corner.
  BitBlt(hdc, x, y, cx == -1 ? static_cast<int>(m_nWidth) : cx, cy == -1 ? static_cast<int>(m_nHeight) : cy, src, 0, 0,
         SRCCOPY);
  SelectObject(src, old);
  DeleteDC(src);
}

void TSkinBitmap::DrawKeyed(HDC hdc, int x, int y, COLORREF key) const {
  if (!m_hBitmap) return;
  int w = static_cast<int>(m_nWidth), h = static_cast<int>(m_nHeight);
  TransparentImage(hdc, x, y, w, h, m_hBitmap, 0, 0, w, h, key);
}
