// Any picture file through Tarrow as the players use it: loaded into a box
// (exactly, or fitted with its aspect), turned both ways, drawn; and
// loaded again into another box.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "fuzz_file.h"
#include "tarrow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzWriteFile(L"\\picture", data, size)) return 0;
  int w = size ? 1 + data[0] % 250 : 120, h = size > 1 ? 1 + data[1] % 250 : 90;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP screen = CreateCompatibleBitmap(dc, 200, 150);
  HGDIOBJ old = SelectObject(dc, screen);
  for (int stretch : {0, 1}) {
    Tarrow picture;
    if (!picture.Load(L"\\picture", stretch, w, h)) {
      if (picture.IsLoaded()) __builtin_trap();
      continue;
    }
    if (picture.Width() > static_cast<unsigned>(w) || picture.Height() > static_cast<unsigned>(h)) __builtin_trap();
    picture.Draw(dc, -5, 10);
    picture.RotateRight();
    picture.Draw(dc, 150, 100);
    picture.RotateLeft();
    picture.RotateLeft();
    picture.Draw(dc, 0, 0);
  }
  SelectObject(dc, old);
  DeleteObject(screen);
  DeleteDC(dc);
  return 0;
}
