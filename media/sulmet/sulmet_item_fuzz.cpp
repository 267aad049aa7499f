// Any MP3 file as the players show it: its tags read, its album picture
// taken from them and made into a bitmap of the players' size by Tarrow,
// then drawn; as one item and as the manager's three.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "fuzz_file.h"
#include "sulmet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzWriteFile(L"\\song.mp3", data, size)) return 0;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP screen = CreateCompatibleBitmap(dc, 320, 240);
  HGDIOBJ old = SelectObject(dc, screen);
  for (int stretch : {0, 1}) {
    SulmetItem item;
    if (item.Load(L"\\song.mp3", stretch, 240, 240)) {
      if (item.GetAlbumImageWidth() > 240 || item.GetAlbumImageHeight() > 240) __builtin_trap();
      item.DrawAlbumImage(dc, 40, 0);
    }
  }
  SulmetManager manager(0, 120, 120);
  manager.AddItemToLeft(L"\\song.mp3");
  manager.AddItemToRight(L"\\song.mp3");
  manager.MoveItemsToLeft();
  SelectObject(dc, old);
  DeleteObject(screen);
  DeleteDC(dc);
  return 0;
}
