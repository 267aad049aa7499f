/*
 * Loads a picture file through the imaging factory, scales it to a requested box and holds it as
 * one GDI bitmap that Draw copies to a DC. Load also records the path, the picture's own size and
 * the box; the turn methods change the count of quarter turns and have Rotate build a new bitmap
 * from those records. Until a Load succeeds, turning returns 0 and drawing does nothing. Without
 * stretch, the fit keeps the proportions and never enlarges.
 */
#include "tarrow.h"

#include <pl_imaging.h>

#include "slide.h"

namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
struct ComRef {
  // Released once, on leaving the scope, so a ComRef must not be copied. Use out() only on an
  // empty one, since it does not release what p holds.
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

bool CreateFactory(ComRef<IImagingFactory>* factory) {
  return SUCCEEDED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                    reinterpret_cast<void**>(factory->out())));
}

// A screen-compatible bitmap of w x h with image drawn over all of it.
// Null when the bitmap cannot be made.
HBITMAP RenderToBitmap(IImage* image, unsigned int w, unsigned int h) {
  HDC screen = CreateCompatibleDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, static_cast<int>(w), static_cast<int>(h));
  if (bitmap) {
    HGDIOBJ old = SelectObject(mem, bitmap);
    RECT rc{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    image->Draw(mem, &rc, nullptr);
    // The bitmap must leave this DC before it is handed back, because Draw later selects it into
    // another one.
    SelectObject(mem, old);
  }
  DeleteDC(mem);
  DeleteDC(screen);
  return bitmap;
}

}  // namespace

void TarrowAspectFit(unsigned int boxW, unsigned int boxH, unsigned int w0, unsigned int h0, unsigned int* w,
                     unsigned int* h) {
  // Shrinks to the box width first, then to the box height if the result is still too tall: 300 x
  // 400 in a 240 x 240 box becomes 240 x 320, then 180 x 240. The second step starts again from w0
  // and h0, so rounding in the first does not carry over.
  unsigned int rw = w0, rh = h0;
  if (boxW < w0) {
    rh = h0 * boxW / w0;
    rw = boxW;
  }
  if (boxH < rh) {
    rw = w0 * boxH / h0;
    rh = boxH;
  }
  *w = rw;
  *h = rh;
}

Tarrow::Tarrow()
    : m_nWidth(0),
      m_nHeight(0),
      m_hBitmap(nullptr),
      m_nRotation(0),
      m_nStretch(0),
      m_nImageWidth(0),
      m_nImageHeight(0),
      m_nReqWidth(0),
      m_nReqHeight(0) {
  m_szFileName[0] = 0;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

Tarrow::~Tarrow() {
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  m_szFileName[0] = 0;
  CoUninitialize();
}

int Tarrow::IsLoaded() const { return m_nWidth && m_nHeight && m_hBitmap ? 1 : 0; }

void Tarrow::UnLoad() {
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  m_szFileName[0] = 0;
  m_nWidth = m_nHeight = m_nImageWidth = m_nImageHeight = m_nReqWidth = m_nReqHeight = 0;
  m_nRotation = m_nStretch = 0;
}

int Tarrow::Load(const wchar_t* path, int stretch, int width, int height) {
  if (IsLoaded()) UnLoad();
  if (!path || width <= 0 || height <= 0) return 0;
  ComRef<IImagingFactory> factory;
  ComRef<IImage> image;
  ComRef<IImage> thumb;
  ImageInfo info{};
  if (!CreateFactory(&factory) || FAILED(factory->CreateImageFromFile(path, image.out())) ||
      FAILED(image->GetImageInfo(&info)))
    return 0;

  unsigned int w = width, h = height;
  if (!stretch) TarrowAspectFit(width, height, info.Width, info.Height, &w, &h);
  // A very flat picture can round down to nothing: 1000 x 1 in a 240 x 240 box gets a height of 1
  // * 240 / 1000 = 0.
  if (w == 0 || h == 0 || FAILED(image->GetThumbnail(w, h, thumb.out()))) return 0;
  HBITMAP bitmap = RenderToBitmap(thumb.p, w, h);
  if (!bitmap) return 0;

  // Nothing is recorded until the bitmap exists, so a failed load leaves the object not loaded.
  m_hBitmap = bitmap;
  m_nImageWidth = info.Width;
  m_nImageHeight = info.Height;
  m_nWidth = w;
  m_nHeight = h;
  m_nReqWidth = width;
  m_nReqHeight = height;
  m_nRotation = 0;
  m_nStretch = stretch;
  wcsncpy(m_szFileName, path, MAX_PATH - 1);
  m_szFileName[MAX_PATH - 1] = 0;
  return 1;
}

int Tarrow::RotateRight() {
  if (!IsLoaded()) return 0;
  m_nRotation = (m_nRotation + 1) % 4;
  return Rotate();
}

int Tarrow::RotateLeft() {
  if (!IsLoaded()) return 0;
  // Adding 3 modulo 4 is one step back without going below zero: 0 becomes 3.
  m_nRotation = (m_nRotation + 3) % 4;
  return Rotate();
}

// Rebuilds the bitmap for the current rotation from the file, so turns never
// stack resampling.
int Tarrow::Rotate() {
  ComRef<IImagingFactory> factory;
  ComRef<IImage> image;
  ComRef<IImage> thumb;
  ComRef<IBitmapImage> bitmapImage;
  ComRef<IBasicBitmapOps> ops;
  ComRef<IBitmapImage> turned;
  ComRef<IImage> turnedImage;
  if (!CreateFactory(&factory) || FAILED(factory->CreateImageFromFile(m_szFileName, image.out()))) return 0;

  const bool sideways = m_nRotation == 1 || m_nRotation == 3;
  // For a quarter turn the box is swapped before fitting, so the picture fits the requested box
  // once turned. With a box of 800 x 480, a 4000 x 3000 picture is scaled to 480 x 360 and turns
  // into 360 x 480.
  unsigned int boxW = sideways ? m_nReqHeight : m_nReqWidth;
  unsigned int boxH = sideways ? m_nReqWidth : m_nReqHeight;
  unsigned int tw = boxW, th = boxH;
  if (!m_nStretch) TarrowAspectFit(boxW, boxH, m_nImageWidth, m_nImageHeight, &tw, &th);
  if (tw == 0 || th == 0) return 0;

  if (FAILED(image->GetThumbnail(tw, th, thumb.out())) ||
      FAILED(factory->CreateBitmapFromImage(thumb.p, tw, th, PixelFormatDontCare, InterpolationHintDefault,
                                            bitmapImage.out())) ||
      FAILED(bitmapImage->QueryInterface(IID_IBasicBitmapOps, reinterpret_cast<void**>(ops.out()))) ||
      FAILED(ops->Rotate(static_cast<float>(m_nRotation * 90.0), InterpolationHintNearestNeighbor, turned.out())) ||
      FAILED(turned->QueryInterface(IID_IImage, reinterpret_cast<void**>(turnedImage.out()))))
    return 0;

  // The imaging steps that can fail above return before this point, which leaves the old bitmap in
  // place to be drawn.
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  unsigned int rw = sideways ? th : tw;
  unsigned int rh = sideways ? tw : th;
  HBITMAP bitmap = RenderToBitmap(turnedImage.p, rw, rh);
  if (!bitmap) return 0;
  m_hBitmap = bitmap;
  m_nWidth = rw;
  m_nHeight = rh;
  return 1;
}

void Tarrow::Draw(HDC hdc, int x, int y) {
  if (!m_hBitmap) return;
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, m_hBitmap);
  BitBlt(hdc, x, y, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

// Fixes the direction to kSlideLeft; C linkage gives callers a plain, unmangled name.
extern "C" int BitBltForSlide(HDC dst, RECT rc, HDC src, unsigned int steps) {
  return SlideTransition(dst, rc, src, steps, kSlideLeft);
}
