// Any picture bytes through the imaging factory as the media players use
// it: an image from the bytes, its size and information, a thumbnail, a
// drawing into a screen bitmap (whole, and a part of it), a bitmap made
// from it at another size, turned and flipped.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "pl_imaging.h"

namespace {

// Feeds arbitrary bytes to the imaging factory and walks one image through its uses in a fixed
// order. Failure codes are accepted at each step, since most inputs are no valid picture; the
// process traps only when a call reports success with the wrong size. Each interface pointer
// starts null and goes through the release helper, so cleanup is the same whether or not a call
// produced an object.
template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs on the first input only; later inputs reuse the stored result, so the initialisation is
  // not repeated or undone between them.
  static bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!com) return 0;
  IImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                              reinterpret_cast<void**>(&factory))))
    return 0;
  IImage* image = nullptr;
  if (SUCCEEDED(factory->CreateImageFromBuffer(data, static_cast<UINT>(size), &image))) {
    // Zeroed first, because GetImageInfo writes nothing when the header cannot be read; the source
    // rectangle further down is then empty.
    ImageInfo info{};
    SIZE physical{};
    image->GetImageInfo(&info);
    image->GetPhysicalDimension(&physical);
    IImage* thumb = nullptr;
    if (SUCCEEDED(image->GetThumbnail(64, 48, &thumb))) {
      ImageInfo t{};
      if (SUCCEEDED(thumb->GetImageInfo(&t)) && (t.Width != 64 || t.Height != 48)) __builtin_trap();
    }
    release(thumb);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 160, 120);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The second destination starts at -10, so its left and top edges fall outside the bitmap and
    // the drawing has to be clipped.
    RECT whole{0, 0, 160, 120}, dst{-10, -10, 90, 50};
    RECT src{static_cast<LONG>(info.Width / 4), static_cast<LONG>(info.Height / 4), static_cast<LONG>(info.Width),
             static_cast<LONG>(info.Height)};
    image->Draw(dc, &whole, nullptr);
    image->Draw(dc, &dst, &src);
    // The old bitmap goes back first, as a bitmap still selected into a DC must not be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    IBitmapImage* made = nullptr;
    // Both sides come from the input and lie between 1 and 200: a byte of 255 gives 1 + 55 = 56.
    // Zero never occurs, so the fallback to the source's own size is not taken.
    UINT w = size ? 1 + data[0] % 200 : 1, h = size > 1 ? 1 + data[1] % 200 : 1;
    if (SUCCEEDED(factory->CreateBitmapFromImage(image, w, h, PixelFormatDontCare, InterpolationHintDefault, &made))) {
      SIZE s{};
      if (SUCCEEDED(made->GetSize(&s)) && (s.cx != static_cast<LONG>(w) || s.cy != static_cast<LONG>(h)))
        __builtin_trap();
      IBasicBitmapOps* ops = nullptr;
      if (SUCCEEDED(made->QueryInterface(IID_IBasicBitmapOps, reinterpret_cast<void**>(&ops)))) {
        IBitmapImage* turned = nullptr;
        if (SUCCEEDED(ops->Rotate(90, InterpolationHintDefault, &turned))) {
          SIZE t{};
          // A quarter turn must swap the sides exactly.
          if (SUCCEEDED(turned->GetSize(&t)) && (t.cx != s.cy || t.cy != s.cx)) __builtin_trap();
        }
        release(turned);
        IBitmapImage* flipped = nullptr;
        if (SUCCEEDED(ops->Flip(TRUE, FALSE, &flipped))) release(flipped);
      }
      release(ops);
    }
    release(made);
  }
  release(image);
  release(factory);
  return 0;
}
