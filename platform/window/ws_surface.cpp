// Window surfaces in sealed memory.
#include "ws_surface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pl_platform.h"

namespace ws {

namespace {

constexpr size_t kDims = 8;  // width and height before the pixels

bool map_fd(int fd, size_t bytes, bool write, SurfaceMap* out) {
  void* mem = mmap(nullptr, bytes, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  if (mem == MAP_FAILED) return false;
  auto* dims = static_cast<int32_t*>(mem);
  out->base = mem;
  out->bytes = bytes;
  out->surface.width = dims[0];
  out->surface.height = dims[1];
  out->surface.stride = dims[0];
  out->surface.pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(mem) + kDims);
  return true;
}

}  // namespace

bool surface_create(int width, int height, SurfaceMap* out) {
  // Only the 800 x 480 screen is ever shown: a window sized far past it (by
  // its program or by another program's SetWindowPos) gets a surface of at
  // most kMaxSurfaceSide a side, its drawing clipped there, not gigabytes.
  constexpr int kMaxSurfaceSide = 2048;
  width = width < 1 ? 1 : width > kMaxSurfaceSide ? kMaxSurfaceSide : width;
  height = height < 1 ? 1 : height > kMaxSurfaceSide ? kMaxSurfaceSide : height;
  *out = SurfaceMap{};
  int fd = memfd_create("surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return pl_fail(ERROR_NOT_ENOUGH_MEMORY);
  size_t bytes = kDims + static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  // Every page is taken now: the program learns here, not by a fault at its
  // first paint, that there is no memory for the window.
  bool ok = pl_reserve_file(fd, bytes) && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0 &&
            map_fd(fd, bytes, true, out);
  if (!ok) {
    close(fd);
    *out = SurfaceMap{};
    return pl_fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  auto* dims = static_cast<int32_t*>(out->base);
  dims[0] = width;
  dims[1] = height;
  out->surface.width = width;
  out->surface.height = height;
  out->surface.stride = width;
  std::memset(static_cast<char*>(out->base) + kDims, 0xFF, bytes - kDims);
  out->fd = fd;
  return true;
}

bool surface_acceptable(int fd) {
  struct stat st;
  int seals = fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & F_SEAL_SHRINK) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<size_t>(st.st_size) > kDims;
}

bool surface_map_readonly(int fd, SurfaceMap* out) {
  *out = SurfaceMap{};
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) <= kDims) return false;
  if (!map_fd(fd, static_cast<size_t>(st.st_size), false, out)) return false;
  const PlSurface& s = out->surface;
  if (s.width < 1 || s.height < 1 ||
      kDims + static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 4 > out->bytes) {
    surface_unmap(out);
    return false;
  }
  return true;
}

void surface_unmap(SurfaceMap* m) {
  if (m->base) munmap(m->base, m->bytes);
  if (m->fd >= 0) close(m->fd);
  *m = SurfaceMap{};
}

}  // namespace ws
