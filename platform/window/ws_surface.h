// Backing surfaces of top-level windows: two int32 width and height, then the
// pixels, in memory of their own (a sealed memfd), never in a file of the
// device's file system, so that a full card takes no program's windows. The
// owning program makes the surface and maps it read-write, then hands its
// descriptor to the server (kSurface); the server maps it read-only to compose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pl_surface.h"

namespace ws {

struct SurfaceMap {
  PlSurface surface{};
  void* base = nullptr;
  size_t bytes = 0;
  int fd = -1;  // the memory's descriptor while the map owns it (-1: none)
};

// Makes a surface of width x height (at least 1 x 1), cleared to white, its
// memory taken at once. False with ERROR_NOT_ENOUGH_MEMORY when the memory
// cannot be had (no later write can then fail for want of it).
bool surface_create(int width, int height, SurfaceMap* out);
// Maps a surface handed over by a program read-only; the descriptor stays the
// caller's. False when it is not a sealed surface whose size holds its pixels.
bool surface_map_readonly(int fd, SurfaceMap* out);
// True when fd is a surface's memory that its maker can no longer shrink.
bool surface_acceptable(int fd);
// Unmaps, and closes the descriptor the map owns.
void surface_unmap(SurfaceMap* m);

}  // namespace ws
