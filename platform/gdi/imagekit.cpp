// The image kit: a decoded picture that loads from a file and draws itself.
// A picture larger than the screen is kept reduced while it is decoded (at
// least the screen's size, so drawing it anywhere on the screen loses
// nothing to a sampling of the whole one), never whole.
#include "pl_imagekit.h"

#include "pl_user.h"

#include "gdi_object.h"
#include "image_decode.h"

using namespace gdi;

struct CImageKit::Impl {
  Image image;
  DWORD type = 0;
  mutable Image smoothCache;  // last smooth rendering, reused while the size stays
};

CImageKit::CImageKit(DWORD format) : m_impl(new Impl), m_format(format) {}

CImageKit::~CImageKit() { delete m_impl; }

bool CImageKit::Load(LPCWSTR path, DWORD format) {
  Destroy();
  if (format == IMAGEKIT_FORMAT_UNKNOWN) format = m_format;
  ImageFormat f = format <= IMAGEKIT_FORMAT_PNG ? static_cast<ImageFormat>(format) : ImageFormat::Unknown;
  ImageFormat decoded = ImageFormat::Unknown;
  if (!loadImageFile(path, f, &m_impl->image, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), &decoded))
    return false;
  m_impl->type = static_cast<DWORD>(decoded);
  return true;
}

bool CImageKit::IsValid() const { return !m_impl->image.empty(); }

void CImageKit::Destroy() {
  m_impl->image = Image();
  m_impl->smoothCache = Image();
  m_impl->type = 0;
}

DWORD CImageKit::GetWidth() const { return static_cast<DWORD>(m_impl->image.fullWidth); }
DWORD CImageKit::GetHeight() const { return static_cast<DWORD>(m_impl->image.fullHeight); }
DWORD CImageKit::GetType() const { return m_impl->type; }

long CImageKit::Draw(HDC hdc, long x, long y, long cx, long cy, const RECT* clip, bool smooth) const {
  if (!IsValid()) return 0;
  auto dc = findDc(hdc);
  if (!dc) return 0;
  const Image& img = m_impl->image;
  if (cx < 0) cx = img.fullWidth;
  if (cy < 0) cy = img.fullHeight;
  if (cx == 0 || cy == 0) return 1;
  int vx = dc->viewport.x, vy = dc->viewport.y;
  Surface s = dc->target();
  Rect c = bounds(s);
  if (clip) c = c.intersect(Rect{clip->left + vx, clip->top + vy, clip->right + vx, clip->bottom + vy});
  Rect dst{static_cast<int>(x) + vx, static_cast<int>(y) + vy, static_cast<int>(x + cx) + vx,
           static_cast<int>(y + cy) + vy};
  const Image* src = &img;
  if (smooth && (cx != img.width || cy != img.height)) {
    if (m_impl->smoothCache.width != cx || m_impl->smoothCache.height != cy)
      m_impl->smoothCache = resizeImage(img, static_cast<int>(cx), static_cast<int>(cy));
    src = &m_impl->smoothCache;
  }
  drawImage(s, c, dst, *src, Rect{0, 0, src->width, src->height});
  return 1;
}
