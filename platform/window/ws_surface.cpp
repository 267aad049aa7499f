// Window surfaces in shared files.
#include "ws_surface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "pl_platform.h"
#include "ws_wire.h"

namespace ws {

static std::string surface_path(uint32_t hwnd) { return run_dir() + "/surface-" + std::to_string(hwnd); }

static bool map_fd(int fd, size_t bytes, bool write, SurfaceMap* out) {
  void* mem = mmap(nullptr, bytes, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  if (mem == MAP_FAILED) return false;
  auto* dims = static_cast<int32_t*>(mem);
  out->base = mem;
  out->bytes = bytes;
  out->surface.width = dims[0];
  out->surface.height = dims[1];
  out->surface.stride = dims[0];
  out->surface.pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(mem) + 8);
  return true;
}

bool surface_create(uint32_t hwnd, int width, int height, SurfaceMap* out) {
  // Only the 800 x 480 screen is ever shown: a window sized far past it (by
  // its program or by another program's SetWindowPos) gets a surface of at
  // most kMaxSurfaceSide a side, its drawing clipped there, not gigabytes.
  constexpr int kMaxSurfaceSide = 2048;
  width = width < 1 ? 1 : width > kMaxSurfaceSide ? kMaxSurfaceSide : width;
  height = height < 1 ? 1 : height > kMaxSurfaceSide ? kMaxSurfaceSide : height;
  std::string path = surface_path(hwnd);
  std::string tmp = path + ".new";
  int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t bytes = 8 + static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  bool ok = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  if (ok) {
    void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ok = mem != MAP_FAILED;
    if (ok) {
      auto* dims = static_cast<int32_t*>(mem);
      dims[0] = width;
      dims[1] = height;
      std::memset(static_cast<char*>(mem) + 8, 0xFF, bytes - 8);
      munmap(mem, bytes);
    }
  }
  ok = ok && rename(tmp.c_str(), path.c_str()) == 0 && map_fd(fd, bytes, true, out);
  close(fd);
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool surface_map_readonly(uint32_t hwnd, SurfaceMap* out) {
  int fd = open(surface_path(hwnd).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && st.st_size > 8 && map_fd(fd, static_cast<size_t>(st.st_size), false, out);
  close(fd);
  if (ok && 8 + static_cast<size_t>(out->surface.width) * static_cast<size_t>(out->surface.height) * 4 > out->bytes) {
    surface_unmap(out);
    return false;
  }
  return ok;
}

void surface_unmap(SurfaceMap* m) {
  if (m->base) munmap(m->base, m->bytes);
  *m = SurfaceMap{};
}

void surface_remove(uint32_t hwnd) { unlink(surface_path(hwnd).c_str()); }

}  // namespace ws
