/*
 * Turns arrays of 0xAARRGGBB pixels into encoded image files held in byte vectors. The BMP writers
 * lay out headers, palette and rows by hand, while JPEG, PNG and GIF go through libjpeg, libpng
 * and giflib. A typical path is pattern for the pixels, one encoder for the bytes, then put to
 * store them at the host path behind a CE path. Pixel arrays run row by row from the top and must
 * hold w * h entries. Canvas is separate: it owns a memory DC whose pixels can be read and set
 * directly.
 */
#include "gdi_testing.h"

#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "pl_platform.h"

namespace fixtures {
namespace {

// The entries are all different, so pattern can promise distinct colours; its modulo must not
// exceed the 16 entries here.
const uint32_t kColours[16] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF,
                               0x808080, 0x800000, 0x008000, 0x000080, 0x808000, 0x008080, 0x800080, 0xC0C0C0};

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
// Low half first, giving little-endian order: 54 becomes 36 00 00 00 in hex. A negative int
// arrives as two's complement, which the top-down BMP height relies on.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// Collects the distinct colours in order of first appearance, so index 0 is the colour of the top
// left pixel. Alpha is dropped first, so pixels that differ only in alpha share an entry.
std::vector<uint32_t> paletteOf(const std::vector<uint32_t>& px, size_t max) {
  std::vector<uint32_t> pal;
  for (uint32_t p : px) {
    uint32_t c = p & 0xFFFFFF;
    bool found = false;
    for (uint32_t q : pal) found = found || q == c;
    if (!found) pal.push_back(c);
    if (pal.size() > max) throw std::runtime_error("too many colours for the palette");
  }
  return pal;
}

// The fallback 0 is not reached as long as pal was built by paletteOf from the same pixels, as bmp
// and gif do.
int indexOf(const std::vector<uint32_t>& pal, uint32_t c) {
  for (size_t i = 0; i < pal.size(); i++)
    if (pal[i] == (c & 0xFFFFFF)) return static_cast<int>(i);
  return 0;
}

std::string hostOf(const std::wstring& ce) {
  std::string host;
  if (!pl_map_path(ce.c_str(), &host)) throw std::runtime_error("bad CE path");
  return host;
}

// Makes each directory in front of a slash and leaves the last component as the file name:
// "/a/b/c.bmp" makes "/a" and "/a/b". Starting at 1 skips the root slash. Results of mkdir are
// ignored because the directory may already exist; a real failure shows up when put opens the
// file.
void makeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

}  // namespace

std::vector<uint32_t> pattern(int w, int h, int colours, bool withAlpha) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c;
      if (colours > 0) {
        // Blocks on the same falling diagonal sum share a colour: with 2 colours, pixel (5, 0)
        // lies in block 1 and is white, and (5, 4) has sum 2 and is black again.
        c = kColours[((x / 4) + (y / 4)) % colours];
      } else {
        // Dividing by w - 1 makes the last column reach exactly 255: for w = 5 red runs 0, 63,
        // 127, 191, 255. A side of one pixel would divide by zero, so it gets 0.
        uint32_t r = w > 1 ? x * 255 / (w - 1) : 0, g = h > 1 ? y * 255 / (h - 1) : 0;
        c = r << 16 | g << 8 | 0x60;
      }
      uint32_t a = withAlpha ? (w > 1 ? 255 - x * 255 / (w - 1) : 255) : 255;
      px[static_cast<size_t>(y) * w + x] = a << 24 | c;
    }
  return px;
}

std::vector<uint8_t> bmp(int w, int h, int bits, bool topDown, const std::vector<uint32_t>& px) {
  std::vector<uint32_t> pal;
  // Throws through paletteOf when the picture has more colours than the depth can index, such as 3
  // colours at 1 bit.
  if (bits <= 8) pal = paletteOf(px, 1u << bits);
  size_t palBytes = bits <= 8 ? (1u << bits) * 4 : 0;
  // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, which round up to
  // 96 bits or 12 bytes.
  size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  // 54 is the 14-byte file header plus the 40-byte info header; the palette and then the rows
  // follow.
  put32(v, static_cast<uint32_t>(54 + palBytes + stride * h));
  put32(v, 0);
  put32(v, static_cast<uint32_t>(54 + palBytes));
  put32(v, 40);
  put32(v, w);
  // A negative height is how BMP marks rows stored from the top down; it must agree with the row
  // order chosen below.
  put32(v, static_cast<uint32_t>(topDown ? -h : h));
  put16(v, 1);
  put16(v, bits);
  put32(v, 0);
  put32(v, static_cast<uint32_t>(stride * h));
  put32(v, 2835);
  put32(v, 2835);
  put32(v, bits <= 8 ? 1u << bits : 0);
  put32(v, 0);
  // The table is filled up to the full 1 << bits entries, since the pixel offset and the colour
  // count in the header were computed for that size.
  for (size_t i = 0; i < palBytes / 4; i++) put32(v, i < pal.size() ? pal[i] : 0);
  for (int r = 0; r < h; r++) {
    int y = topDown ? r : h - 1 - r;
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < w; x++) {
      uint32_t p = px[static_cast<size_t>(y) * w + x];
      switch (bits) {
        case 1:
          // The leftmost pixel takes the highest bit: x = 10 goes to byte 1, shifted left by 5.
          // The OR works because the row starts zeroed.
          row[x >> 3] |= indexOf(pal, p) << (7 - (x & 7));
          break;
        case 4:
          row[x >> 1] |= indexOf(pal, p) << ((x & 1) ? 0 : 4);
          break;
        case 8:
          row[x] = static_cast<uint8_t>(indexOf(pal, p));
          break;
        case 16: {
          // Keeps the top five bits of each channel in 5-5-5 order, the 16-bit layout of an
          // uncompressed BMP; 0xFF0000 becomes 0x7C00.
          uint32_t v16 = ((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31);
          row[2 * x] = v16 & 0xFF;
          row[2 * x + 1] = v16 >> 8;
          break;
        }
        case 24:
          row[3 * x] = p & 0xFF;
          row[3 * x + 1] = (p >> 8) & 0xFF;
          row[3 * x + 2] = (p >> 16) & 0xFF;
          break;
        case 32:
          memcpy(&row[4 * x], &p, 4);
          // The copy brought alpha along in the fourth byte, which is unused in this format, so it
          // is cleared.
          row[4 * x + 3] = 0;
          break;
      }
    }
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

namespace {

// Encodes rows that fill(y, row) writes, in the given colour space.
template <class Fill>
std::vector<uint8_t> encodeJpeg(int w, int h, int components, J_COLOR_SPACE space, int quality, bool progressive,
                                Fill fill) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be in place before the compressor is created, because creation can
  // already report errors. The standard one ends the process on a fatal error instead of
  // returning.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on the input colour space set above, and they overwrite quality and scan
  // settings, so those calls have to follow.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * components);
  while (c.next_scanline < c.image_height) {
    // next_scanline advances inside jpeg_write_scanlines, so fill sees each y once, from the top,
    // and one row buffer is enough.
    fill(static_cast<int>(c.next_scanline), row.data());
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Only jpeg_finish_compress makes out and size final. libjpeg leaves the buffer to the caller,
  // so it is copied and then released with free.
  std::vector<uint8_t> v(out, out + size);
  free(out);
  return v;
}

}  // namespace

std::vector<uint8_t> jpeg(int w, int h, const std::vector<uint32_t>& px, bool progressive, int quality) {
  return encodeJpeg(w, h, 3, JCS_RGB, quality, progressive, [&](int y, uint8_t* row) {
    for (int x = 0; x < w; x++) {
      uint32_t p = px[static_cast<size_t>(y) * w + x];
      row[3 * x] = (p >> 16) & 0xFF;
      row[3 * x + 1] = (p >> 8) & 0xFF;
      row[3 * x + 2] = p & 0xFF;
    }
  });
}

// With CMYK as the input space libjpeg's defaults keep CMYK in the file, so the four bytes are
// encoded without colour conversion.
std::vector<uint8_t> jpegCmyk(int w, int h, const uint8_t cmyk[4]) {
  return encodeJpeg(w, h, 4, JCS_CMYK, 95, false, [&](int, uint8_t* row) {
    for (int x = 0; x < w; x++) memcpy(&row[4 * x], cmyk, 4);
  });
}

// colourType must be 0, 2, 3 or 6, so that the bytes pushed per pixel match the chosen format. For
// 3, px may hold at most 256 distinct values, since indices are stored in one byte.
std::vector<uint8_t> png(int w, int h, const std::vector<uint32_t>& px, int colourType) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  std::vector<uint8_t> buf;
  std::vector<uint8_t> colourMap;
  if (colourType == 3) {
    std::vector<uint32_t> pal;
    // Compares whole values including alpha, unlike paletteOf, so one colour at two alphas gets
    // two entries and transparency survives in the palette.
    for (uint32_t p : px) {
      bool found = false;
      for (uint32_t q : pal) found = found || q == p;
      if (!found) pal.push_back(p);
    }
    img.format = PNG_FORMAT_RGBA_COLORMAP;
    img.colormap_entries = static_cast<png_uint_32>(pal.size());
    for (uint32_t p : pal) {
      colourMap.push_back((p >> 16) & 0xFF);
      colourMap.push_back((p >> 8) & 0xFF);
      colourMap.push_back(p & 0xFF);
      colourMap.push_back(p >> 24);
    }
    for (uint32_t p : px)
      for (size_t i = 0; i < pal.size(); i++)
        if (pal[i] == p) buf.push_back(static_cast<uint8_t>(i));
  } else {
    img.format = colourType == 0 ? PNG_FORMAT_GRAY : colourType == 2 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    for (uint32_t p : px) {
      if (colourType == 0) {
        // Grey is simply the green channel, not a weighted mix.
        buf.push_back((p >> 8) & 0xFF);
        continue;
      }
      buf.push_back((p >> 16) & 0xFF);
      buf.push_back((p >> 8) & 0xFF);
      buf.push_back(p & 0xFF);
      if (colourType == 6) buf.push_back(p >> 24);
    }
  }
  png_alloc_size_t size = 0;
  // With a null buffer libpng only works out the size needed; the second call then writes. The
  // stride of 0 means tightly packed rows.
  png_image_write_to_memory(&img, nullptr, &size, 0, buf.data(), 0, colourMap.empty() ? nullptr : colourMap.data());
  std::vector<uint8_t> v(size);
  if (!png_image_write_to_memory(&img, v.data(), &size, 0, buf.data(), 0,
                                 colourMap.empty() ? nullptr : colourMap.data()))
    throw std::runtime_error(img.message);
  v.resize(size);
  return v;
}

namespace {
// Appends to the vector given to EGifOpen. giflib takes a return value other than n as a write
// error.
int gifWrite(GifFileType* g, const GifByteType* data, int n) {
  auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
  v->insert(v->end(), data, data + n);
  return n;
}
}  // namespace

std::vector<uint8_t> gif(int w, int h, const std::vector<uint32_t>& px, int transparentIndex, bool interlace) {
  std::vector<uint32_t> pal = paletteOf(px, 256);
  // GIF colour tables hold a power of two of entries, at least 2, so 5 colours get a table of 8
  // whose spare entries stay black.
  int size = 2;
  while (size < static_cast<int>(pal.size())) size *= 2;
  std::vector<GifColorType> colours(size);
  for (size_t i = 0; i < pal.size(); i++)
    colours[i] = {static_cast<GifByteType>(pal[i] >> 16), static_cast<GifByteType>(pal[i] >> 8),
                  static_cast<GifByteType>(pal[i])};
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, gifWrite, &err);
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  // Must come before the screen descriptor, which writes the file signature; the transparency
  // extension needs GIF89a.
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, w, h, 8, 0, map);
  if (transparentIndex >= 0) {
    // The leading 1 is the flag that makes the index valid, and the two zeros are the delay. The
    // index counts colours in order of first appearance, and the block must precede the image it
    // applies to.
    GifByteType ext[4] = {1, 0, 0, static_cast<GifByteType>(transparentIndex)};
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(g, 0, 0, w, h, interlace, nullptr);
  std::vector<GifPixelType> line(w);
  auto rowOf = [&](int y) {
    for (int x = 0; x < w; x++) line[x] = static_cast<GifPixelType>(indexOf(pal, px[static_cast<size_t>(y) * w + x]));
    EGifPutLine(g, line.data(), w);
  };
  if (interlace) {
    // giflib writes lines in the order it gets them, so the four interlace passes are made here:
    // for h = 8 the rows go 0, 4, 2, 6, 1, 3, 5, 7.
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; p++)
      for (int y = starts[p]; y < h; y += steps[p]) rowOf(y);
  } else {
    for (int y = 0; y < h; y++) rowOf(y);
  }
  // Closing writes the trailer, so out is complete only after this call.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// Replaces an existing file. Returning the CE path lets a test pass the call straight to the
// function that loads the picture.
std::wstring put(const std::wstring& cePath, const std::vector<uint8_t>& data) {
  std::string host = hostOf(cePath);
  makeParents(host);
  FILE* f = fopen(host.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + host);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  return cePath;
}

Canvas::Canvas(int w, int h, uint32_t fill) : width(w), height(h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  // A negative height makes row 0 the first in memory, which at and set rely on when they index y
  // * width + x.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* p = nullptr;
  bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  bits = static_cast<uint32_t*>(p);
  dc = CreateCompatibleDC(nullptr);
  old = SelectObject(dc, bmp);
  for (int i = 0; i < w * h; i++) bits[i] = fill;
}

// The old bitmap goes back first, because GDI does not delete a bitmap that is still selected into
// a DC.
Canvas::~Canvas() {
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);
}

namespace {
void pngWrite(png_structp p, png_bytep data, png_size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
  v->insert(v->end(), data, data + n);
}
}  // namespace

std::vector<uint8_t> pngInterlaced(int w, int h, const std::vector<uint32_t>& px) {
  std::vector<uint8_t> out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(p, &out, pngWrite, nullptr);
  png_set_IHDR(p, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
  std::vector<png_bytep> ptrs(h);
  for (int y = 0; y < h; y++) {
    ptrs[y] = &rows[static_cast<size_t>(y) * w * 4];
    for (int x = 0; x < w; x++) {
      uint32_t c = px[static_cast<size_t>(y) * w + x];
      uint8_t* o = ptrs[y] + 4 * x;
      o[0] = (c >> 16) & 0xFF, o[1] = (c >> 8) & 0xFF, o[2] = c & 0xFF, o[3] = c >> 24;
    }
  }
  // png_write_image runs all seven Adam7 passes itself and visits rows repeatedly, so the whole
  // picture must be in memory.
  png_write_image(p, ptrs.data());
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out;
}

std::vector<uint8_t> bmpRle8(int w, int h, const std::vector<uint32_t>& px) {
  std::vector<uint32_t> pal;
  std::map<uint32_t, uint8_t> index;
  // Numbers colours as the runs meet them, starting from the bottom row. The key includes alpha,
  // and an index is one byte, so at most 256 distinct values fit.
  auto indexOf = [&](uint32_t p) {
    auto it = index.find(p);
    if (it != index.end()) return it->second;
    pal.push_back(p);
    return index[p] = static_cast<uint8_t>(pal.size() - 1);
  };
  std::vector<uint8_t> runs;
  for (int y = h - 1; y >= 0; y--) {
    const uint32_t* row = &px[static_cast<size_t>(y) * w];
    for (int x = 0; x < w;) {
      uint8_t v = indexOf(row[x]);
      // A run stops at 255, the most its count byte can hold: 600 equal pixels become runs of 255,
      // 255 and 90. The count is at least 1, as 0 would announce an escape code.
      int n = 1;
      while (x + n < w && n < 255 && row[x + n] == row[x]) n++;
      runs.push_back(static_cast<uint8_t>(n));
      runs.push_back(v);
      x += n;
    }
    runs.push_back(0);
    // 0 0 ends a line and 0 1 ends the picture; the top row, written last, gets the latter in
    // place of a line end.
    runs.push_back(y == 0 ? 1 : 0);
  }
  std::vector<uint8_t> v{'B', 'M'};
  // Headers and a full palette of 256 entries give 1078. The runs were built first because the
  // header needs their size and the palette its colours.
  uint32_t offBits = 14 + 40 + 256 * 4;
  put32(v, offBits + static_cast<uint32_t>(runs.size()));
  put32(v, 0);
  put32(v, offBits);
  put32(v, 40);
  put32(v, w);
  put32(v, h);
  put16(v, 1);
  put16(v, 8);
  put32(v, 1);  // BI_RLE8
  put32(v, static_cast<uint32_t>(runs.size()));
  put32(v, 2835);
  put32(v, 2835);
  put32(v, 256);
  put32(v, 0);
  for (int i = 0; i < 256; i++) put32(v, i < static_cast<int>(pal.size()) ? pal[i] & 0xFFFFFF : 0);
  v.insert(v.end(), runs.begin(), runs.end());
  return v;
}

}  // namespace fixtures
