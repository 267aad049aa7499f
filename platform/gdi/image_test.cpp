// Image decoding (every format and its variants), bad files, the image kit
// and SHLoadDIBitmap.
#include <windows.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "gdi_object.h"
#include "gdi_testing.h"
#include "image_decode.h"
#include "pl_imagekit.h"
#include "pl_platform.h"

using fixtures::Canvas;
using gdi::Image;
using gdi::ImageFormat;

namespace {

int channelDiff(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
  return d;
}

// The largest colour difference between a decoded image and the source.
int worstDiff(const Image& img, const std::vector<uint32_t>& want, bool alphaToo) {
  int worst = 0;
  for (size_t i = 0; i < want.size(); i++) {
    worst = std::max(worst, channelDiff(img.pixels[i], want[i]));
    if (alphaToo)
      worst = std::max(worst, std::abs(static_cast<int>(img.pixels[i] >> 24) - static_cast<int>(want[i] >> 24)));
  }
  return worst;
}

struct FormatCase {
  const char* name;
  ImageFormat format;
  int colours;     // 0 gradient
  bool withAlpha;  // source has alpha
  int tolerance;
  std::function<std::vector<uint8_t>(int, int, const std::vector<uint32_t>&)> make;
};

const int W = 21, H = 13;  // odd sizes exercise row padding

std::vector<FormatCase> formatCases() {
  using namespace fixtures;
  return {
      {"bmp1", ImageFormat::Bmp, 2, false, 0, [](int w, int h, auto& p) { return bmp(w, h, 1, false, p); }},
      {"bmp4", ImageFormat::Bmp, 16, false, 0, [](int w, int h, auto& p) { return bmp(w, h, 4, false, p); }},
      {"bmp8", ImageFormat::Bmp, 16, false, 0, [](int w, int h, auto& p) { return bmp(w, h, 8, true, p); }},
      {"bmp16", ImageFormat::Bmp, 0, false, 7, [](int w, int h, auto& p) { return bmp(w, h, 16, false, p); }},
      {"bmp24", ImageFormat::Bmp, 0, false, 0, [](int w, int h, auto& p) { return bmp(w, h, 24, false, p); }},
      {"bmp24top", ImageFormat::Bmp, 0, false, 0, [](int w, int h, auto& p) { return bmp(w, h, 24, true, p); }},
      {"bmp32", ImageFormat::Bmp, 0, false, 0, [](int w, int h, auto& p) { return bmp(w, h, 32, false, p); }},
      {"jpeg", ImageFormat::Jpeg, 0, false, 12, [](int w, int h, auto& p) { return jpeg(w, h, p, false); }},
      {"jpeg_progressive", ImageFormat::Jpeg, 0, false, 12, [](int w, int h, auto& p) { return jpeg(w, h, p, true); }},
      {"png_rgb", ImageFormat::Png, 0, false, 0, [](int w, int h, auto& p) { return png(w, h, p, 2); }},
      {"png_rgba", ImageFormat::Png, 0, true, 0, [](int w, int h, auto& p) { return png(w, h, p, 6); }},
      {"png_palette", ImageFormat::Png, 16, false, 0, [](int w, int h, auto& p) { return png(w, h, p, 3); }},
      {"gif", ImageFormat::Gif, 16, false, 0, [](int w, int h, auto& p) { return gif(w, h, p, -1, false); }},
      {"gif_interlaced", ImageFormat::Gif, 16, false, 0, [](int w, int h, auto& p) { return gif(w, h, p, -1, true); }},
  };
}

TEST(Image, EveryFormatDecodesToItsPixels) {
  for (const FormatCase& c : formatCases()) {
    auto px = fixtures::pattern(W, H, c.colours, c.withAlpha);
    auto data = c.make(W, H, px);
    EXPECT_EQ(gdi::detectFormat(data.data(), data.size()), c.format) << c.name;
    Image img;
    std::string error;
    ASSERT_TRUE(gdi::decodeImage(data.data(), data.size(), ImageFormat::Unknown, &img, &error)) << c.name << error;
    ASSERT_EQ(img.width, W) << c.name;
    ASSERT_EQ(img.height, H) << c.name;
    EXPECT_LE(worstDiff(img, px, c.withAlpha), c.tolerance) << c.name;
    EXPECT_EQ(img.alpha, c.withAlpha) << c.name;
  }
}

TEST(Image, CmykJpegTurnsIntoRgb) {
  const uint8_t red[4] = {255, 0, 0, 255};  // inverted C, M, Y, K: no cyan, full magenta and yellow
  auto data = fixtures::jpegCmyk(16, 8, red);
  Image img;
  std::string error;
  ASSERT_TRUE(gdi::decodeImage(data.data(), data.size(), ImageFormat::Jpeg, &img, &error)) << error;
  EXPECT_LE(channelDiff(img.pixels[5], 0xFF0000), 6);
}

TEST(Image, PaletteWithTransparencyGivesAlpha) {
  // A palette PNG whose palette carries alpha (tRNS) and a GIF with a
  // transparent index: both give alpha 0 where the picture is transparent.
  auto px = fixtures::pattern(8, 8, 2);
  for (auto& p : px)
    if ((p & 0xFFFFFF) == 0) p &= 0x00FFFFFF;  // black becomes transparent
  Image img;
  std::string error;
  auto pngData = fixtures::png(8, 8, px, 3);
  ASSERT_TRUE(gdi::decodeImage(pngData.data(), pngData.size(), ImageFormat::Png, &img, &error)) << error;
  EXPECT_TRUE(img.alpha);
  EXPECT_EQ(img.pixels[0] >> 24, 0u);
  EXPECT_EQ(img.pixels[4], 0xFFFFFFFFu);
  auto gifData = fixtures::gif(8, 8, fixtures::pattern(8, 8, 2), 0, false);  // index 0 is black
  ASSERT_TRUE(gdi::decodeImage(gifData.data(), gifData.size(), ImageFormat::Gif, &img, &error)) << error;
  EXPECT_TRUE(img.alpha);
  EXPECT_EQ(img.pixels[0] >> 24, 0u);
  EXPECT_EQ(img.pixels[4], 0xFFFFFFFFu);
}

// A BMP with channel masks: header size hdr, masks at 54 (V3+ headers hold
// them) and the pixel rows after.
std::vector<uint8_t> bitfieldsBmp(uint32_t hdr, int bits, const std::vector<uint32_t>& masks,
                                  const std::vector<uint8_t>& rows, int w, int h) {
  std::vector<uint8_t> v(14 + hdr + (hdr == 40 ? 12 : 0), 0);
  auto put32 = [&](size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
  };
  v[0] = 'B', v[1] = 'M';
  put32(10, static_cast<uint32_t>(v.size()));
  put32(14, hdr);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(-h));  // top-down
  v[26] = 1;
  v[28] = static_cast<uint8_t>(bits);
  put32(30, 3);  // BI_BITFIELDS
  for (size_t i = 0; i < masks.size(); i++) put32(54 + 4 * i, masks[i]);
  v.insert(v.end(), rows.begin(), rows.end());
  put32(2, static_cast<uint32_t>(v.size()));
  return v;
}

TEST(Image, BmpChannelMasks) {
  // 16-bit 5-6-5 after a 40-byte header: pure red, pure green, white.
  auto rgb565 = bitfieldsBmp(40, 16, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07, 0xFF, 0xFF, 0, 0}, 3, 1);
  Image img;
  std::string error;
  ASSERT_TRUE(gdi::decodeImage(rgb565.data(), rgb565.size(), ImageFormat::Bmp, &img, &error)) << error;
  EXPECT_EQ(img.pixels[0], 0xFFFF0000u);
  EXPECT_EQ(img.pixels[1], 0xFF00FF00u);
  EXPECT_EQ(img.pixels[2], 0xFFFFFFFFu);
  // 32-bit with an alpha mask in a 124-byte header.
  auto argb = bitfieldsBmp(124, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                           {0x33, 0x22, 0x11, 0x80, 0x00, 0x00, 0xFF, 0xFF}, 2, 1);
  ASSERT_TRUE(gdi::decodeImage(argb.data(), argb.size(), ImageFormat::Bmp, &img, &error)) << error;
  EXPECT_EQ(img.pixels[0], 0x80112233u);
  EXPECT_EQ(img.pixels[1], 0xFFFF0000u);
  EXPECT_TRUE(img.alpha);
}

TEST(Image, RunLengthBmp) {
  // 8-bit runs over a 4 x 2 picture with palette black, white: bottom row
  // "3 white given one by one, a run of 1 black"; top row "move 2 right,
  // then a run of 2 white".
  std::vector<uint32_t> bw = {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000,
                              0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
  auto base = fixtures::bmp(4, 2, 8, false, bw);
  size_t off = base[10] | base[11] << 8;
  std::vector<uint8_t> runs = {0, 3, 1, 1, 1, 0, 1, 0, 0, 0, 0, 2, 2, 0, 2, 1, 0, 1};
  base.resize(off);
  base.insert(base.end(), runs.begin(), runs.end());
  base[30] = 1;  // BI_RLE8
  Image img;
  std::string error;
  ASSERT_TRUE(gdi::decodeImage(base.data(), base.size(), ImageFormat::Bmp, &img, &error)) << error;
  auto at = [&](int x, int y) { return img.pixels[y * 4 + x] & 0xFFFFFF; };
  EXPECT_EQ(at(0, 1), 0xFFFFFFu);
  EXPECT_EQ(at(2, 1), 0xFFFFFFu);
  EXPECT_EQ(at(3, 1), 0x000000u);
  EXPECT_EQ(at(1, 0), 0x000000u);  // skipped by the delta
  EXPECT_EQ(at(2, 0), 0xFFFFFFu);
  EXPECT_EQ(at(3, 0), 0xFFFFFFu);
  EXPECT_EQ(at(0, 0), 0x000000u);
  // The same stream cut before its end is damaged, not a half picture.
  base.resize(base.size() - 5);
  EXPECT_FALSE(gdi::decodeImage(base.data(), base.size(), ImageFormat::Bmp, &img, &error));
  EXPECT_TRUE(img.empty());
  // 4-bit runs alternate the two nibbles of their value.
  auto b4 = fixtures::bmp(4, 1, 4, false, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF000000});
  size_t off4 = b4[10] | b4[11] << 8;
  b4.resize(off4);
  b4.insert(b4.end(), {4, 0x12, 0, 1});
  b4[30] = 2;  // BI_RLE4
  ASSERT_TRUE(gdi::decodeImage(b4.data(), b4.size(), ImageFormat::Bmp, &img, &error)) << error;
  EXPECT_EQ(img.pixels[0] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(img.pixels[1] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(img.pixels[2] & 0xFFFFFF, 0xFFFFFFu);
  // 16-bit pictures have no run-length form.
  auto b16 = fixtures::bmp(4, 4, 16, false, fixtures::pattern(4, 4));
  b16[30] = 1;
  EXPECT_FALSE(gdi::decodeImage(b16.data(), b16.size(), ImageFormat::Bmp, &img, &error));
  EXPECT_NE(error.find("compression"), std::string::npos);
}

TEST(Image, DamagedFilesGiveNoPixels) {
  for (const FormatCase& c : formatCases()) {
    auto px = fixtures::pattern(64, 48, c.colours, c.withAlpha);
    auto data = c.make(64, 48, px);
    struct Damage {
      const char* what;
      std::vector<uint8_t> bytes;
    } damages[] = {
        {"truncated", std::vector<uint8_t>(data.begin(), data.begin() + data.size() * 2 / 3)},
        {"header only", std::vector<uint8_t>(data.begin(), data.begin() + std::min<size_t>(data.size(), 30))},
        {"empty", {}},
    };
    for (const Damage& d : damages) {
      Image img;
      std::string error;
      EXPECT_FALSE(gdi::decodeImage(d.bytes.data(), d.bytes.size(), c.format, &img, &error)) << c.name << " " << d.what;
      EXPECT_TRUE(img.empty()) << c.name << " " << d.what;
      EXPECT_FALSE(error.empty());
    }
  }
}

// Sets a 16-bit big-endian value.
void be16(std::vector<uint8_t>& v, size_t at, int x) {
  v[at] = static_cast<uint8_t>(x >> 8);
  v[at + 1] = static_cast<uint8_t>(x);
}

TEST(Image, HugeHeadersAreRefusedBeforeAllocating) {
  auto px = fixtures::pattern(16, 16, 2);
  // BMP: 20000 x 20000 in the header.
  auto b = fixtures::bmp(16, 16, 24, false, px);
  b[18] = 0x20, b[19] = 0x4E, b[22] = 0x20, b[23] = 0x4E;
  // JPEG: patch the frame header (SOF0) to 60000 x 60000.
  auto j = fixtures::jpeg(16, 16, px, false);
  for (size_t i = 2; i + 8 < j.size(); i++)
    if (j[i] == 0xFF && j[i + 1] == 0xC0) {
      be16(j, i + 5, 60000);
      be16(j, i + 7, 60000);
      break;
    }
  // GIF: logical screen and frame 65535 x 65535.
  auto g = fixtures::gif(16, 16, px, -1, false);
  g[6] = g[7] = g[8] = g[9] = 0xFF;
  // PNG: IHDR 100000 x 1000 with its CRC made good again.
  auto p = fixtures::png(16, 16, px, 2);
  p[16] = 0, p[17] = 0x01, p[18] = 0x86, p[19] = 0xA0;  // width 100000
  p[20] = 0, p[21] = 0, p[22] = 0x03, p[23] = 0xE8;     // height 1000
  uLong crc = crc32(0, p.data() + 12, 17);
  p[29] = static_cast<uint8_t>(crc >> 24), p[30] = static_cast<uint8_t>(crc >> 16);
  p[31] = static_cast<uint8_t>(crc >> 8), p[32] = static_cast<uint8_t>(crc);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {{"bmp", b}, {"jpeg", j}, {"gif", g}, {"png", p}};
  for (const Case& c : cases) {
    Image img;
    std::string error;
    EXPECT_FALSE(gdi::decodeImage(c.data.data(), c.data.size(), ImageFormat::Unknown, &img, &error)) << c.name;
    EXPECT_NE(error.find("limit"), std::string::npos) << c.name << ": " << error;
  }
}

TEST(Image, EveryFormatTakesTheSameLargestSide) {
  // A picture kMaxImageSide wide decodes in every format; one pixel more is
  // refused by the header, before any pixel is decoded.
  struct Case {
    const char* name;
    std::vector<uint8_t> (*make)(int w, const std::vector<uint32_t>& px);
  } cases[] = {
      {"bmp", [](int w, const std::vector<uint32_t>& px) { return fixtures::bmp(w, 1, 24, false, px); }},
      {"png", [](int w, const std::vector<uint32_t>& px) { return fixtures::png(w, 1, px, 2); }},
      {"gif", [](int w, const std::vector<uint32_t>& px) { return fixtures::gif(w, 1, px, -1, false); }},
      {"jpeg", [](int w, const std::vector<uint32_t>& px) { return fixtures::jpeg(w, 1, px, false); }},
  };
  for (const Case& c : cases) {
    for (int w : {gdi::kMaxImageSide, gdi::kMaxImageSide + 1}) {
      auto data = c.make(w, fixtures::pattern(w, 1, 2));
      Image img;
      std::string error;
      bool ok = gdi::decodeImage(data.data(), data.size(), ImageFormat::Unknown, &img, &error);
      EXPECT_EQ(ok, w <= gdi::kMaxImageSide) << c.name << " " << w << ": " << error;
      if (!ok) {
        EXPECT_NE(error.find("limit"), std::string::npos) << c.name << ": " << error;
      }
    }
  }
}

TEST(Image, RunLengthStreamEndingLongBeforeItsPictureIsRefused) {
  // A 1 KiB run-length file that declares the largest picture but ends it on
  // its first row: refused, not a mostly empty 64 MiB picture.
  std::vector<uint32_t> bw(8, 0xFF000000);
  bw[1] = 0xFFFFFFFF;  // palette black, white
  auto base = fixtures::bmp(4, 2, 8, false, bw);
  size_t off = base[10] | base[11] << 8;
  base.resize(off);
  for (int i = 0; i < 256; i++) base.insert(base.end(), {2, 1});
  base.insert(base.end(), {0, 0, 0, 1});  // end of line, end of picture
  auto le32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) base[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  le32(18, gdi::kMaxImageSide);
  le32(22, gdi::kMaxImageSide);
  base[30] = 1;  // BI_RLE8
  Image img;
  std::string error;
  EXPECT_FALSE(gdi::decodeImage(base.data(), base.size(), ImageFormat::Bmp, &img, &error));
  EXPECT_TRUE(img.empty());
  EXPECT_NE(error.find("ends at row 1 of 4096"), std::string::npos) << error;
  // The same rows under a two-row header are a whole picture.
  le32(18, 4);
  le32(22, 2);
  ASSERT_TRUE(gdi::decodeImage(base.data(), base.size(), ImageFormat::Bmp, &img, &error)) << error;
  EXPECT_EQ(img.pixels[4], 0xFFFFFFFFu);  // bottom row: white throughout
  EXPECT_EQ(img.pixels[7], 0xFFFFFFFFu);
  EXPECT_EQ(img.pixels[0], 0xFF000000u);  // top row: skipped, black
}

TEST(Image, ScaledJpegDecodeStillCoversTheTarget) {
  auto px = fixtures::pattern(1920, 1080);
  auto data = fixtures::jpeg(1920, 1080, px, false, 80);
  Image img;
  std::string error;
  ASSERT_TRUE(gdi::decodeImage(data.data(), data.size(), ImageFormat::Jpeg, &img, &error, 240, 135));
  EXPECT_EQ(img.width, 240);  // 1/8 scale
  EXPECT_EQ(img.height, 135);
  ASSERT_TRUE(gdi::decodeImage(data.data(), data.size(), ImageFormat::Jpeg, &img, &error, 500, 200));
  EXPECT_EQ(img.width, 720);  // 3/8: the smallest scale still at least 500 wide
  EXPECT_GE(img.height, 200);
}

int countLogLines(const std::string& needle) {
  std::string dir = pl_run_dir() + "/log";
  int n = 0;
  std::ifstream in(dir + "/gdi_image_test.log");
  std::string line;
  while (std::getline(in, line))
    if (line.find(needle) != std::string::npos) n++;
  return n;
}

TEST(ImageKit, LoadsByCodeRetriesByContentAndDraws) {
  auto px = fixtures::pattern(4, 4, 2);
  auto pngPath = fixtures::put(L"\\Kit\\Folder.BMP\\pic.png", fixtures::png(4, 4, px, 2));
  CImageKit kit;
  EXPECT_FALSE(kit.IsValid());
  // Told BMP, but the content is PNG: the retry by content decodes it.
  ASSERT_TRUE(kit.Load(pngPath.c_str(), IMAGEKIT_FORMAT_BMP));
  EXPECT_TRUE(kit.IsValid());
  EXPECT_EQ(kit.GetType(), static_cast<DWORD>(IMAGEKIT_FORMAT_PNG));
  EXPECT_EQ(kit.GetWidth(), 4u);
  Canvas c(10, 10, 0x123456);
  EXPECT_EQ(kit.Draw(c.dc, 1, 1, 8, 8), 1);  // 2x
  EXPECT_EQ(c.at(1, 1), px[0] & 0xFFFFFF);
  EXPECT_EQ(c.at(8, 8), px[15] & 0xFFFFFF);
  EXPECT_EQ(c.at(9, 9), 0x123456u);
  kit.Destroy();
  EXPECT_FALSE(kit.IsValid());
  EXPECT_EQ(kit.Draw(c.dc, 0, 0, 4, 4), 0);
}

TEST(ImageKit, AlphaPngBlendsOverTheDc) {
  std::vector<uint32_t> px = {0xFF0000FF, 0x800000FF, 0x000000FF, 0xFF00FF00};
  auto path = fixtures::put(L"\\Kit\\alpha.png", fixtures::png(4, 1, px, 6));
  CImageKit kit;
  ASSERT_TRUE(kit.Load(path.c_str(), IMAGEKIT_FORMAT_PNG));
  Canvas c(4, 1, 0xFF0000);
  kit.Draw(c.dc, 0, 0);
  EXPECT_EQ(c.at(0, 0), 0x0000FFu);
  EXPECT_LE(channelDiff(c.at(1, 0), 0x7F0080), 2);
  EXPECT_EQ(c.at(2, 0), 0xFF0000u);
  EXPECT_EQ(c.at(3, 0), 0x00FF00u);
}

TEST(ImageKit, MissingOrDamagedFilesLeaveItEmptyWithOneLogLine) {
  auto data = fixtures::jpeg(32, 32, fixtures::pattern(32, 32), true);
  data.resize(data.size() / 2);
  auto path = fixtures::put(L"\\Kit\\half_progressive.jpg", data);
  CImageKit kit;
  int before = countLogLines("half_progressive.jpg");
  EXPECT_FALSE(kit.Load(path.c_str(), IMAGEKIT_FORMAT_JPG));
  EXPECT_FALSE(kit.IsValid());
  EXPECT_EQ(countLogLines("half_progressive.jpg"), before + 1);
  EXPECT_FALSE(kit.Load(L"\\Kit\\missing.bmp", IMAGEKIT_FORMAT_UNKNOWN));
  EXPECT_FALSE(kit.Load(L"\\Kit", IMAGEKIT_FORMAT_UNKNOWN));  // a folder
  EXPECT_FALSE(kit.Load(L"", IMAGEKIT_FORMAT_UNKNOWN));
  EXPECT_FALSE(kit.IsValid());
}

TEST(ShLoadDiBitmap, LoadsBmpFilesOnly) {
  auto px = fixtures::pattern(5, 3, 16);
  auto path = fixtures::put(L"\\Skin\\row.bmp", fixtures::bmp(5, 3, 8, false, px));
  HBITMAP bmp = SHLoadDIBitmap(path.c_str());
  ASSERT_NE(bmp, nullptr);
  BITMAP bm{};
  GetObject(bmp, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 5);
  EXPECT_EQ(bm.bmHeight, 3);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_EQ(GetPixel(dc, 4, 2), gdi::toRef(px[14] & 0xFFFFFF));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);
  EXPECT_EQ(SHLoadDIBitmap(L"\\Skin\\none.bmp"), nullptr);
}

// Files of one picture in the forms whose rows come in different orders:
// bottom-up and run-length BMP, plain and interlaced PNG and GIF (with
// transparency), JPEG.
struct OrderCase {
  const char* name;
  ImageFormat format;
  std::vector<uint8_t> data;
};

std::vector<OrderCase> orderCases(int w, int h) {
  auto px = fixtures::pattern(w, h, 5);
  auto alpha = fixtures::pattern(w, h, 0, true);
  auto clear = px;
  for (size_t i = 0; i < clear.size(); i += 7) clear[i] = 0x00000000;
  return {
      {"bmp24 bottom-up", ImageFormat::Bmp, fixtures::bmp(w, h, 24, false, px)},
      {"bmp rle8", ImageFormat::Bmp, fixtures::bmpRle8(w, h, px)},
      {"png rgba", ImageFormat::Png, fixtures::png(w, h, alpha, 6)},
      {"png interlaced", ImageFormat::Png, fixtures::pngInterlaced(w, h, alpha)},
      {"gif", ImageFormat::Gif, fixtures::gif(w, h, px, -1, false)},
      {"gif interlaced transparent", ImageFormat::Gif, fixtures::gif(w, h, clear, 0, true)},
      {"jpeg progressive", ImageFormat::Jpeg, fixtures::jpeg(w, h, px, true)},
  };
}

TEST(Image, ReducedDecodeIsTheBlockAverageOfTheWholePicture) {
  // 37 x 29 fitted to at least 9 x 7: blocks of 4 x 4, the last ones cut.
  const int w = 37, h = 29;
  for (const OrderCase& c : orderCases(w, h)) {
    if (c.format == ImageFormat::Jpeg) continue;  // reduced by its own scaled decoding
    Image whole, reduced;
    std::string error;
    ASSERT_TRUE(gdi::decodeImage(c.data.data(), c.data.size(), c.format, &whole, &error)) << c.name << error;
    ASSERT_TRUE(gdi::decodeImage(c.data.data(), c.data.size(), c.format, &reduced, &error, 9, 7)) << c.name << error;
    ASSERT_EQ(reduced.width, 10) << c.name;
    ASSERT_EQ(reduced.height, 8) << c.name;
    EXPECT_EQ(reduced.fullWidth, w) << c.name;
    EXPECT_EQ(reduced.alpha, whole.alpha) << c.name;
    int worst = 0;
    for (int by = 0; by < 8; by++)
      for (int bx = 0; bx < 10; bx++) {
        uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
        for (int y = by * 4; y < std::min(h, by * 4 + 4); y++)
          for (int x = bx * 4; x < std::min(w, bx * 4 + 4); x++, n++)
            for (int k = 0; k < 4; k++) sum[k] += (whole.pixels[y * w + x] >> (8 * k)) & 0xFF;
        uint32_t want = 0;
        for (int k = 0; k < 4; k++) want |= ((sum[k] + n / 2) / n) << (8 * k);
        uint32_t got = reduced.pixels[by * 10 + bx];
        worst = std::max(
            {worst, channelDiff(got, want), std::abs(static_cast<int>(got >> 24) - static_cast<int>(want >> 24))});
      }
    EXPECT_EQ(worst, 0) << c.name;
  }
}

TEST(Image, DrawingStraightFromTheFileMatchesDrawingTheDecodedPicture) {
  // Scaled up, cut by the surface's edges and the clip, with and without a
  // part of the picture; alpha blends over what the surface holds.
  const int w = 23, h = 17;
  struct Draw {
    gdi::Rect dst;
    bool part;
  } draws[] = {{{-3, 2, 60, 45}, false}, {{5, -4, 48, 30}, true}, {{0, 0, 50, 40}, false}};
  gdi::Rect clip{2, 1, 47, 38}, part{3, 2, 20, 15};
  for (const OrderCase& c : orderCases(w, h)) {
    Image whole;
    std::string error;
    ASSERT_TRUE(gdi::decodeImage(c.data.data(), c.data.size(), c.format, &whole, &error)) << c.name << error;
    for (const Draw& d : draws) {
      std::vector<uint32_t> want(50 * 40, 0x345678), got(50 * 40, 0x345678);
      gdi::Surface ws{want.data(), 50, 40, 50}, gs{got.data(), 50, 40, 50};
      gdi::drawImage(ws, clip, d.dst, whole, d.part ? part : gdi::Rect{0, 0, w, h});
      ASSERT_TRUE(
          gdi::drawImageData(c.data.data(), c.data.size(), c.format, gs, clip, d.dst, d.part ? &part : nullptr, &error))
          << c.name << error;
      EXPECT_EQ(got, want) << c.name << " into " << d.dst.left << "," << d.dst.top << " part " << d.part;
    }
  }
}

std::vector<uint8_t> readHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Image, LargestPicturesDecodeReducedButAreNeverHeldWhole) {
  // The 4096 x 4096 seeds of the fuzz targets (a few tens of KB each): a
  // whole decode would hold 64 MiB and is refused with the reason; decoded
  // for the screen they come reduced, at least 800 x 480.
  const char* files[] = {"gdi_png_fuzz/grid-4096.png",       "gdi_png_fuzz/grid-4096-interlaced.png",
                         "gdi_gif_fuzz/bands-4096.gif",      "gdi_gif_fuzz/bands-4096-interlaced.gif",
                         "gdi_bmp_fuzz/lines-4096-rle8.bmp", "gdi_jpeg_fuzz/grey-4096-progressive.jpg"};
  for (const char* name : files) {
    auto data = readHost(std::string(GDI_FUZZ_DIR) + "/" + name);
    ASSERT_FALSE(data.empty()) << name;
    Image img;
    std::string error;
    EXPECT_FALSE(gdi::decodeImage(data.data(), data.size(), ImageFormat::Unknown, &img, &error)) << name;
    EXPECT_NE(error.find("memory limit"), std::string::npos) << name << ": " << error;
    EXPECT_TRUE(img.empty());
    ASSERT_TRUE(gdi::decodeImage(data.data(), data.size(), ImageFormat::Unknown, &img, &error, 800, 480))
        << name << error;
    EXPECT_EQ(img.fullWidth, 4096) << name;
    EXPECT_GE(img.width, 800) << name;
    EXPECT_GE(img.height, 480) << name;
    EXPECT_LE(img.width, 1024) << name;
  }
  // SHLoadDIBitmap keeps every pixel, so it refuses such a picture; the
  // image kit keeps it reduced and still tells and draws its own size.
  auto png = readHost(std::string(GDI_FUZZ_DIR) + "/gdi_png_fuzz/grid-4096.png");
  auto path = fixtures::put(L"\\Skin\\huge.png", png);
  EXPECT_EQ(SHLoadDIBitmap(path.c_str()), nullptr);
  CImageKit kit;
  ASSERT_TRUE(kit.Load(path.c_str()));
  EXPECT_EQ(kit.GetWidth(), 4096u);
  Canvas c(64, 64, 0);
  EXPECT_EQ(kit.Draw(c.dc, 0, 0, 64, 64), 1);
  EXPECT_EQ(c.at(40, 40), 0x336699u);  // the ground between the grid lines
}

}  // namespace
