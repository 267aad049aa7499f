// The GDI handle table, stock objects and the pieces every object shares.
#include "gdi_object.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "gdi_font.h"
#include "pl_debug.h"
#include "pl_display.h"
#include "pl_error.h"
#include "pl_kernel.h"
#include "pl_platform.h"

namespace gdi {

// Maps handle values to shared objects and builds the stock objects on first use. add, find and
// stock take the table's lock, make sure the stock objects exist, and then work on the map; findDc
// and findBitmap add a check of the kind. The map holds one shared reference and callers of find
// get another, so an object outlives the removal of its handle while a DC or a running call still
// holds it. The lock isn't recursive, so addLocked and makeStock expect it to be held already.
struct Table {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
  uintptr_t next = 0x10000;
  HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
  bool stockMade = false;
};

Table& table() {
  static Table* t = new Table;  // lives for the process: DCs may be freed late
  return *t;
}

namespace {

std::shared_ptr<Brush> makeBrush(bool null, COLORREF c) {
  auto b = std::make_shared<Brush>();
  b->null = null;
  b->ref = c;
  b->colour = toPixel(c);
  return b;
}

std::shared_ptr<Pen> makePen(int style, COLORREF c) {
  auto p = std::make_shared<Pen>();
  p->style = style;
  p->ref = c;
  p->colour = toPixel(c);
  return p;
}

HGDIOBJ addLocked(Table& t, std::shared_ptr<Object> obj) {
  uintptr_t h = t.next;
  // The counter only moves up, so erased values are not reused. The eleven stock objects come
  // first, which makes the first handle from add 0x100B0.
  t.next += 0x10;
  t.objects.emplace(h, std::move(obj));
  return reinterpret_cast<HGDIOBJ>(h);
}

void makeStock(Table& t) {
  if (t.stockMade) return;
  t.stockMade = true;
  std::shared_ptr<Object> objs[DEFAULT_GUI_FONT + 1];
  objs[WHITE_BRUSH] = makeBrush(false, RGB(255, 255, 255));
  objs[LTGRAY_BRUSH] = makeBrush(false, RGB(192, 192, 192));
  objs[GRAY_BRUSH] = makeBrush(false, RGB(128, 128, 128));
  objs[DKGRAY_BRUSH] = makeBrush(false, RGB(64, 64, 64));
  objs[BLACK_BRUSH] = makeBrush(false, RGB(0, 0, 0));
  objs[NULL_BRUSH] = makeBrush(true, 0);
  objs[WHITE_PEN] = makePen(PS_SOLID, RGB(255, 255, 255));
  objs[BLACK_PEN] = makePen(PS_SOLID, RGB(0, 0, 0));
  objs[NULL_PEN] = makePen(PS_NULL, 0);
  auto sys = std::make_shared<Font>();
  sys->lf = systemLogFont();
  objs[SYSTEM_FONT] = sys;
  auto gui = std::make_shared<Font>();
  gui->lf = systemLogFont();
  objs[DEFAULT_GUI_FONT] = gui;
  for (int i = 0; i <= DEFAULT_GUI_FONT; i++) {
    // Indexes with no object above keep a null handle, which stock returns as it is.
    if (!objs[i]) continue;
    objs[i]->stock = true;
    t.stock[i] = addLocked(t, objs[i]);
  }
}

}  // namespace

Font::~Font() { releaseFace(face); }

Surface Bitmap::surface() {
  Surface s;
  s.width = width;
  s.height = height;
  if (!bottomUp) {
    s.pixels = bits;
    s.stride = width;
  } else {
    // Bottom-up rows are turned over by starting at the last row in memory and stepping back. With
    // width 4 and height 3, pixels is bits + 8 and stride is -4, so y = 2 lands on bits.
    s.pixels = bits + static_cast<intptr_t>(height - 1) * width;
    s.stride = -width;
  }
  return s;
}

Surface Dc::target() {
  if (window) return windowSurface;
  // A memory DC without a bitmap yields an empty Surface, which is why drawing code tests valid().
  return bitmap ? bitmap->surface() : Surface{};
}

std::shared_ptr<Bitmap> makeBitmap(int width, int height) {
  // Multiplied in 64 bits, as 65536 x 65536 would overflow an int. 8192 x 8192 is exactly the
  // limit and still passes.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxPixels) {
    return pl_fail(width <= 0 || height <= 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  auto b = std::make_shared<Bitmap>();
  b->width = width;
  b->height = height;
  b->store.assign(static_cast<size_t>(width) * height, 0);
  // bits points into store, so store must not be resized after this.
  b->bits = b->store.data();
  return b;
}

HGDIOBJ add(std::shared_ptr<Object> obj) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  makeStock(t);
  return addLocked(t, std::move(obj));
}

std::shared_ptr<Object> find(HGDIOBJ h) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  makeStock(t);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.objects.end()) return pl_fail(ERROR_INVALID_HANDLE, nullptr);
  // The reference is copied under the lock, so a remove on another thread can't free the object
  // while the caller uses it.
  return it->second;
}

std::shared_ptr<Dc> findDc(HDC h) {
  auto o = find(h);
  if (!o) return nullptr;
  // static_pointer_cast checks nothing, so the kind has to be tested first.
  if (o->kind != Kind::Dc) return pl_fail(ERROR_INVALID_HANDLE, nullptr);
  return std::static_pointer_cast<Dc>(o);
}

std::shared_ptr<Bitmap> findBitmap(HGDIOBJ h) {
  auto o = find(h);
  if (!o) return nullptr;
  if (o->kind != Kind::Bitmap) return pl_fail(ERROR_INVALID_HANDLE, nullptr);
  return std::static_pointer_cast<Bitmap>(o);
}

bool remove(HGDIOBJ h) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // If this was the last reference, the object's destructor runs with the lock held, so
  // destructors must not call back into the table.
  return t.objects.erase(reinterpret_cast<uintptr_t>(h)) > 0;
}

HGDIOBJ stock(int index) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  makeStock(t);
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  return t.stock[index];
}

void log(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // The limit of 510 bytes leaves at most 509 characters, so the newline and the new terminator
  // fit; longer text is cut.
  vsnprintf(buf, sizeof buf - 2, fmt, ap);
  va_end(ap);
  size_t n = strlen(buf);
  buf[n] = '\n';
  buf[n + 1] = 0;
  OutputDebugStringA(buf);
}

std::string utf8(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) {
    // Each wchar_t is taken as a whole code point. 0xBAA8 takes the three-byte branch and becomes
    // EB AA A8.
    uint32_t cp = static_cast<uint32_t>(c);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

void fill(const Surface& s, Rect r, uint32_t pixel) {
  // Clipping once here lets the loop write whole rows without testing each pixel.
  r = r.intersect(bounds(s));
  if (r.empty()) return;
  for (int y = r.top; y < r.bottom; y++) std::fill_n(s.row(y) + r.left, r.width(), pixel);
}

}  // namespace gdi

int pl_gdi_live_objects() {
  gdi::Table& t = gdi::table();
  std::lock_guard<std::mutex> g(t.lock);
  int n = 0;
  for (auto& o : t.objects)
    if (!o.second->stock) n++;
  return n;
}

PLAPI HGDIOBJ GetStockObject(int index) {
  HGDIOBJ h = gdi::stock(index);
  // stock reports a bad or unfilled index only as null, so the error code is set here.
  if (!h) SetLastError(ERROR_INVALID_PARAMETER);
  return h;
}
