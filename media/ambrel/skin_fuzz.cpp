// Any picture as the browser's skin: fitted into the screen, drawn over a
// region of another bitmap at offsets from the input (off the region too),
// and the browser's whole skin set loaded with the picture as its
// background layers.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "browser_skin.h"
#include "fuzz_file.h"
#include "skin_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool folders = CreateDirectory(L"\\Skin", nullptr) && CreateDirectory(L"\\Skin\\Images", nullptr) &&
                        CreateDirectory(L"\\Skin\\Images\\Common", nullptr) &&
                        CreateDirectory(L"\\Skin\\Images\\Open", nullptr);
  (void)folders;
  for (const wchar_t* path :
       {L"\\Skin\\Images\\Common\\bk.png", L"\\Skin\\Images\\Open\\list-bk.png", L"\\Skin\\Images\\Open\\menubar.png"})
    if (!FuzzWriteFile(path, data, size)) return 0;
  const wchar_t* picture = L"\\Skin\\Images\\Common\\bk.png";
  int x = size ? static_cast<int8_t>(data[0]) * 4 : 0, y = size > 1 ? static_cast<int8_t>(data[1]) * 4 : 0;

  TSkinBitmap fitted;
  if (fitted.LoadFitted(picture) && (fitted.GetWidth() > 800 || fitted.GetHeight() > 480)) __builtin_trap();
  TSkinBitmap layered;
  HBITMAP under = fitted.GetBitmap();
  if (under && layered.LoadComposited(picture, x, y, under, 10, 10, 300, 200) &&
      (layered.GetWidth() != 290 || layered.GetHeight() != 190))
    __builtin_trap();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP screen = CreateCompatibleBitmap(dc, 800, 480);
  HGDIOBJ old = SelectObject(dc, screen);
  fitted.Draw(dc, x, y);
  layered.Draw(dc, 0, 0, 100, 50);
  layered.DrawKeyed(dc, y, x, RGB(255, 0, 255));
  SelectObject(dc, old);
  DeleteObject(screen);
  DeleteDC(dc);

  TBrowserSkin skin;
  LoadBrowserSkin(nullptr, L"\\Skin", size % 2, &skin);
  return 0;
}
