// Video planes: each video renderer's own screen-sized block of pixels, in
// sealed memory that the renderer maps for writing and hands to the window
// server, which maps it read-only and shows it in the overlay key colour of
// the renderer's program's windows (ws_server.cpp decides whose picture
// shows where from its z-order).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "pl_platform.h"
#include "pl_surface.h"
#include "wl_internal.h"

namespace {

const uint32_t kMagic = 0x4F564C33;  // "OVL3"
const int kWidth = 800;
const int kHeight = 480;

struct Header {
  uint32_t magic;
  uint32_t width;
  uint32_t height;
  std::atomic<uint32_t> showing;  // 1 while the plane holds a picture
  uint8_t pad[48];
};
static_assert(sizeof(Header) == 64, "the plane's pixels start at 64");

const size_t kSize = sizeof(Header) + sizeof(uint32_t) * kWidth * kHeight;

Header* header(const PlOverlay* o) { return static_cast<Header*>(o->map); }

bool map_plane(int fd, bool writable, PlOverlay* o) {
  void* m = mmap(nullptr, kSize, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) return false;
  o->map = m;
  o->size = kSize;
  o->surface = PlSurface{reinterpret_cast<uint32_t*>(static_cast<char*>(m) + sizeof(Header)), kWidth, kHeight, kWidth};
  return true;
}

// The planes this program holds, newest last (their descriptors).
std::mutex g_mine;
std::vector<int>& mine() {
  static auto* v = new std::vector<int>;
  return *v;
}

}  // namespace

bool pl_overlay_open(PlOverlay* o) {
  *o = PlOverlay{};
  o->fd = -1;
  int fd = memfd_create("video-plane", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return pl_fail(ERROR_NOT_ENOUGH_MEMORY);
  // Every page is taken now (a full device never faults a renderer later);
  // fresh memory reads as zeros: black, showing nothing.
  if (!pl_reserve_file(fd, kSize) || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
      !map_plane(fd, true, o)) {
    close(fd);
    *o = PlOverlay{};
    o->fd = -1;
    return pl_fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  o->fd = fd;
  Header* h = header(o);
  h->width = kWidth;
  h->height = kHeight;
  h->magic = kMagic;
  std::lock_guard<std::mutex> g(g_mine);
  mine().push_back(fd);
  return true;
}

void pl_overlay_close(PlOverlay* o) {
  if (o->id) wl::video_plane_detach(o->id);
  if (o->fd >= 0) {
    std::lock_guard<std::mutex> g(g_mine);
    auto& v = mine();
    v.erase(std::remove(v.begin(), v.end(), o->fd), v.end());
    close(o->fd);
  }
  if (o->map) munmap(o->map, o->size);
  *o = PlOverlay{};
  o->fd = -1;
}

bool pl_overlay_publish(PlOverlay* o) {
  if (!o->id && o->fd >= 0) o->id = wl::video_plane_attach(o->fd);
  return o->id != 0;
}

void pl_overlay_set_showing(PlOverlay* o, bool showing) {
  if (o->map) header(o)->showing.store(showing ? 1 : 0);
}

bool pl_overlay_showing(const PlOverlay* o) { return o->map && header(o)->showing.load() != 0; }

bool pl_overlay_map_readonly(int fd, PlOverlay* o) {
  *o = PlOverlay{};
  o->fd = -1;
  struct stat st;
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || !(seals & F_SEAL_SHRINK) || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) < kSize || !map_plane(fd, false, o))
    return false;
  if (header(o)->magic != kMagic) {
    pl_overlay_close(o);
    return false;
  }
  return true;
}

bool pl_overlay_view(PlOverlay* o) {
  std::lock_guard<std::mutex> g(g_mine);
  *o = PlOverlay{};
  o->fd = -1;
  return !mine().empty() && map_plane(mine().back(), false, o);
}
