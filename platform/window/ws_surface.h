// Backing surfaces of top-level windows: a file per window in the run folder
// ("surface-<hwnd>": two int32 width and height, then the pixels), mapped
// read-write by the owning program and read-only by the server to compose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pl_surface.h"

namespace ws {

struct SurfaceMap {
  PlSurface surface{};
  void* base = nullptr;
  size_t bytes = 0;
};

// Makes (or remakes at a new size) the window's surface, cleared to white.
bool surface_create(uint32_t hwnd, int width, int height, SurfaceMap* out);
bool surface_map_readonly(uint32_t hwnd, SurfaceMap* out);
void surface_unmap(SurfaceMap* m);
void surface_remove(uint32_t hwnd);

}  // namespace ws
