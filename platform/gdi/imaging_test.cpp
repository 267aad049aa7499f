// The imaging factory as the media libraries use it: component
// initialisation per thread, image from file, info, thumbnail, bitmap from
// image, quarter turns and drawing with alpha.
#include <windows.h>
#include <gtest/gtest.h>

#include <thread>

#include "gdi_testing.h"
#include "pl_imaging.h"

using fixtures::Canvas;

namespace {

// Releases an interface at scope end.
template <class T>
struct Ref {
  // Holds one reference that it owns. The address operator hands out the raw slot without
  // releasing what is in it, so each Ref is filled once.
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() { return p; }
};

// Must be declared before any Ref in a test: destruction runs in reverse, so the interfaces are
// released before the thread's COM use ends. Expecting S_OK rather than S_FALSE also shows that no
// earlier test left the thread initialised.
struct ComThread {
  ComThread() { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  ~ComThread() { CoUninitialize(); }
};

// The caller takes over the returned reference; the tests put it straight into a Ref.
IImagingFactory* factory() {
  IImagingFactory* f = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                             reinterpret_cast<void**>(&f)),
            S_OK);
  return f;
}

// Follows the count on one thread from none to two and back, creating the factory at each stage to
// see whether COM counts as initialised.
TEST(Com, InitialisationIsCountedPerThread) {
  void* obj = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory, &obj),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // S_FALSE is still a success and adds to the count, so two CoUninitialize calls are needed. The
  // refused change of mode on the next call adds nothing.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  // Another thread has its own count.
  std::thread([] {
    void* o = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory, &o),
              CO_E_NOTINITIALIZED);
  }).join();
  CoUninitialize();
  // One of the two initialisations is still open here, so creation must work.
  EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory, &obj), S_OK);
  // An interface identifier is passed as the class, to show that an unregistered class is refused
  // even while COM is initialised.
  EXPECT_EQ(CoCreateInstance(IID_IImage, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory, &obj),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory, &obj),
            CO_E_NOTINITIALIZED);
  CoUninitialize();  // one too many does no harm
}

// Takes a JPEG from file through header, thumbnail and drawing. Colours are compared with wide
// margins, because JPEG loses detail and scaling averages neighbouring pixels.
TEST(Imaging, FileInfoThumbnailAndDraw) {
  ComThread com;
  Ref<IImagingFactory> f;
  f.p = factory();
  auto px = fixtures::pattern(640, 480);
  auto path = fixtures::put(L"\\Media\\photo.jpg", fixtures::jpeg(640, 480, px, true));
  Ref<IImage> img;
  ASSERT_EQ(f->CreateImageFromFile(path.c_str(), &img), S_OK);
  ImageInfo info{};
  ASSERT_EQ(img->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.Width, 640u);
  EXPECT_EQ(info.Height, 480u);
  EXPECT_TRUE(info.RawDataFormat == ImageFormatJPEG);
  Ref<IImage> thumb;
  ASSERT_EQ(img->GetThumbnail(240, 180, &thumb), S_OK);
  ASSERT_EQ(thumb->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.Width, 240u);
  EXPECT_EQ(info.Height, 180u);
  Canvas c(240, 180, 0);
  RECT all{0, 0, 240, 180};
  // The thumbnail is drawn at its own size, so what the canvas shows is the result of the
  // thumbnail's scaling alone.
  ASSERT_EQ(thumb->Draw(c.dc, &all, nullptr), S_OK);
  // The gradient survives: red grows to the right, green downwards.
  EXPECT_LT(c.at(5, 5) >> 16, 20u);
  EXPECT_GT(c.at(234, 5) >> 16, 235u);
  EXPECT_GT((c.at(5, 174) >> 8) & 0xFF, 235u);
  // Drawing the file image itself straight into a smaller rectangle.
  Canvas d(64, 48, 0);
  RECT small{0, 0, 64, 48};
  // 640 x 480 into 64 x 48 is a reduction by 10, so this takes the route through a reduced copy
  // rather than the direct decode.
  ASSERT_EQ(img->Draw(d.dc, &small, nullptr), S_OK);
  EXPECT_GT(d.at(63, 0) >> 16, 230u);
  // A file image is not a bitmap image.
  void* bmp = nullptr;
  EXPECT_EQ(img->QueryInterface(IID_IBitmapImage, &bmp), E_NOINTERFACE);
}

// Makes a bitmap from a tiny PNG and checks where its corners land after each turn. PNG is
// lossless and the size is unchanged, so exact colours can be expected.
TEST(Imaging, BitmapFromImageTurnsByQuarterTurns) {
  ComThread com;
  Ref<IImagingFactory> f;
  f.p = factory();
  // 4 x 2 with four distinct corners.
  std::vector<uint32_t> px = {0xFFFF0000, 0xFF000001, 0xFF000002, 0xFF00FF00,
                              0xFF0000FF, 0xFF000003, 0xFF000004, 0xFFFFFFFF};
  auto path = fixtures::put(L"\\Media\\corners.png", fixtures::png(4, 2, px, 2));
  Ref<IImage> img;
  ASSERT_EQ(f->CreateImageFromFile(path.c_str(), &img), S_OK);
  Ref<IBitmapImage> bmp;
  ASSERT_EQ(f->CreateBitmapFromImage(img.p, 4, 2, PixelFormatDontCare, InterpolationHintDefault, &bmp), S_OK);
  Ref<IBasicBitmapOps> ops;
  ASSERT_EQ(bmp->QueryInterface(IID_IBasicBitmapOps, reinterpret_cast<void**>(&ops)), S_OK);
  // Three corners are enough to tell a turn from a mirroring. At 90 degrees clockwise the old
  // bottom left, blue, comes to the top left, the old top left, red, to the top right, and the old
  // bottom right, white, to the bottom left.
  struct Case {
    float angle;
    int w, h;
    uint32_t topLeft, topRight, bottomLeft;
  } cases[] = {
      {90.0f, 2, 4, 0x0000FF, 0xFF0000, 0xFFFFFF},
      {180.0f, 4, 2, 0xFFFFFF, 0x0000FF, 0x00FF00},
      {270.0f, 2, 4, 0x00FF00, 0xFFFFFF, 0xFF0000},
      {0.0f, 4, 2, 0xFF0000, 0x00FF00, 0x0000FF},
  };
  for (const Case& k : cases) {
    Ref<IBitmapImage> turned;
    ASSERT_EQ(ops->Rotate(k.angle, InterpolationHintNearestNeighbor, &turned), S_OK);
    SIZE sz{};
    turned->GetSize(&sz);
    EXPECT_EQ(sz.cx, k.w);
    EXPECT_EQ(sz.cy, k.h);
    Ref<IImage> asImage;
    // A bitmap is drawn through its IImage side, which the same object offers.
    ASSERT_EQ(turned->QueryInterface(IID_IImage, reinterpret_cast<void**>(&asImage)), S_OK);
    // The grey background matches none of the corner colours, so a pixel left undrawn fails the
    // comparison.
    Canvas c(k.w, k.h, 0x777777);
    RECT r{0, 0, k.w, k.h};
    ASSERT_EQ(asImage->Draw(c.dc, &r, nullptr), S_OK);
    EXPECT_EQ(c.at(0, 0), k.topLeft) << k.angle;
    EXPECT_EQ(c.at(k.w - 1, 0), k.topRight) << k.angle;
    EXPECT_EQ(c.at(0, k.h - 1), k.bottomLeft) << k.angle;
  }
  Ref<IBitmapImage> odd;
  // Only quarter turns are supported; the refused call leaves the pointer null, so its Ref has
  // nothing to release.
  EXPECT_EQ(ops->Rotate(45.0f, InterpolationHintNearestNeighbor, &odd), E_NOTIMPL);
}

TEST(Imaging, DrawBlendsAlphaOverTheDc) {
  ComThread com;
  Ref<IImagingFactory> f;
  f.p = factory();
  // White at alpha 0, 128 and 255. Over black these give 0, about 255 * 128 / 255 = 128, and 255;
  // the tolerance of 2 leaves room for rounding in the blend.
  std::vector<uint32_t> px = {0x00FFFFFF, 0x80FFFFFF, 0xFFFFFFFF};
  auto path = fixtures::put(L"\\Media\\alpha.png", fixtures::png(3, 1, px, 6));
  Ref<IImage> img;
  ASSERT_EQ(f->CreateImageFromFile(path.c_str(), &img), S_OK);
  ImageInfo info{};
  img->GetImageInfo(&info);
  EXPECT_TRUE(info.Flags & ImageFlagsHasAlpha);
  Canvas c(3, 1, 0x000000);
  RECT r{0, 0, 3, 1};
  ASSERT_EQ(img->Draw(c.dc, &r, nullptr), S_OK);
  EXPECT_EQ(c.at(0, 0), 0u);
  EXPECT_NEAR(static_cast<int>(c.at(1, 0) & 0xFF), 128, 2);
  EXPECT_EQ(c.at(2, 0), 0xFFFFFFu);
}

// Separates three failures: no file, bytes of no known format, and a picture cut off after its
// header. The first two fail at creation, the last only when pixels are needed.
TEST(Imaging, MissingDamagedAndUnknownFilesFail) {
  ComThread com;
  Ref<IImagingFactory> f;
  f.p = factory();
  Ref<IImage> none;
  EXPECT_TRUE(FAILED(f->CreateImageFromFile(L"\\Media\\none.jpg", &none)));
  // The factory clears the result before it tries to read, so a failure leaves null and not an old
  // pointer.
  EXPECT_EQ(none.p, nullptr);
  auto text = fixtures::put(L"\\Media\\notes.jpg", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  Ref<IImage> unknown;
  // The name ends in .jpg, but the format is taken from the content, so plain text is refused.
  EXPECT_EQ(f->CreateImageFromFile(text.c_str(), &unknown), E_FAIL);
  auto data = fixtures::png(64, 64, fixtures::pattern(64, 64), 2);
  // PNG keeps its size in the first chunk, so cutting the file in half spares the header and loses
  // pixel data.
  data.resize(data.size() / 2);
  auto half = fixtures::put(L"\\Media\\half.png", data);
  Ref<IImage> damaged;
  ASSERT_EQ(f->CreateImageFromFile(half.c_str(), &damaged), S_OK);
  // Its header is whole, so its size is known; its pixels are not.
  ImageInfo info{};
  EXPECT_EQ(damaged->GetImageInfo(&info), S_OK);
  EXPECT_EQ(info.Width, 64u);
  Ref<IImage> thumb;
  EXPECT_EQ(damaged->GetThumbnail(10, 10, &thumb), E_FAIL);
  Canvas c(4, 4, 0);
  RECT r{0, 0, 4, 4};
  // The failed thumbnail has already marked the image, so this drawing is refused without another
  // decode, although the size is still known.
  EXPECT_EQ(damaged->Draw(c.dc, &r, nullptr), E_FAIL);
}

}  // namespace
