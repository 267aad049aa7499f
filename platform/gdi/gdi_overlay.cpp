// The overlay plane: a screen-sized block of pixels in <root>/run/overlay,
// mapped shared by the video renderers that draw into it and by the window
// server that composes it under the overlay key colour. The plane holds one
// picture at a time: that of the front-most visible video window.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "pl_platform.h"
#include "pl_surface.h"
#include "pl_winserver.h"

namespace {

const uint32_t kMagic = 0x4F564C32;  // "OVL2"
const int kWidth = 800;
const int kHeight = 480;
const int kDrawerSlots = 8;

struct Header {
  uint32_t magic;
  uint32_t width;
  uint32_t height;
  std::atomic<int32_t> showingPid;             // the program whose picture is shown; 0 none
  std::atomic<int32_t> drawers[kDrawerSlots];  // programs with a video picture to show; 0 free
  uint8_t pad[16];
};
static_assert(sizeof(Header) == 64, "the plane's pixels start at 64");

const size_t kSize = sizeof(Header) + sizeof(uint32_t) * kWidth * kHeight;

Header* header(const PlOverlay* o) { return static_cast<Header*>(o->map); }

bool alive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Notes this program among the plane's drawers (once); a slot of a program
// that has ended is taken over.
void join(Header* h, int32_t self) {
  for (auto& d : h->drawers)
    if (d.load() == self) return;
  for (auto& d : h->drawers) {
    int32_t was = d.load();
    if ((was == 0 || !alive(was)) && d.compare_exchange_strong(was, self)) return;
  }
}

bool is_drawer(const Header* h, int32_t pid) {
  for (const auto& d : h->drawers)
    if (d.load() == pid) return alive(pid);
  return false;
}

}  // namespace

bool pl_overlay_open(PlOverlay* o, bool writable) {
  *o = PlOverlay{};
  std::string dir = pl_run_dir();
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/overlay";
  int fd = open(path.c_str(), (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || (writable ? !pl_reserve_file(fd, kSize) : static_cast<size_t>(st.st_size) < kSize)) {
    close(fd);
    return false;
  }
  void* m = mmap(nullptr, kSize, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (m == MAP_FAILED) return false;
  o->map = m;
  o->size = kSize;
  Header* h = header(o);
  if (writable && h->magic != kMagic) {
    // A fresh file reads as zeros: black pixels, nobody showing.
    h->width = kWidth;
    h->height = kHeight;
    h->magic = kMagic;
  }
  o->surface = PlSurface{reinterpret_cast<uint32_t*>(static_cast<char*>(m) + sizeof(Header)), kWidth, kHeight, kWidth};
  return true;
}

void pl_overlay_close(PlOverlay* o) {
  if (o->map) munmap(o->map, o->size);
  *o = PlOverlay{};
}

bool pl_overlay_set_showing(PlOverlay* o, bool showing) {
  if (!o->map) return false;
  int32_t self = static_cast<int32_t>(getpid());
  if (showing) {
    header(o)->showingPid.store(self);
    return true;
  }
  return header(o)->showingPid.compare_exchange_strong(self, 0);
}

bool pl_overlay_may_draw(PlOverlay* o, int left, int top, int width, int height) {
  if (!o->map) return false;
  Header* h = header(o);
  const int32_t self = static_cast<int32_t>(getpid());
  join(h, self);
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return true;  // no window server: nothing to share the plane with
  bool ownWindows = false;
  for (const PlWindowInfo& w : windows) {
    const int32_t pid = static_cast<int32_t>(w.pid);
    if (pid == self) ownWindows = true;
    if (!w.visible || w.rect.left >= left + width || w.rect.right <= left || w.rect.top >= top + height ||
        w.rect.bottom <= top)
      continue;
    if (pid == self) return true;
    if (is_drawer(h, pid)) return false;
  }
  // A program without windows has nobody to be behind; one whose windows
  // are all hidden (or elsewhere) shows nothing.
  return !ownWindows;
}

void pl_overlay_leave(PlOverlay* o) {
  if (!o->map) return;
  int32_t self = static_cast<int32_t>(getpid());
  for (auto& d : header(o)->drawers) {
    int32_t was = self;
    d.compare_exchange_strong(was, 0);
  }
}

bool pl_overlay_showing(const PlOverlay* o) {
  if (!o->map || header(o)->magic != kMagic) return false;
  return alive(header(o)->showingPid.load());
}
