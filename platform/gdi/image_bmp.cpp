// BMP decoder: 1, 4, 8, 16, 24 and 32 bits a pixel, bottom-up and top-down
// rows, BI_RGB, BI_BITFIELDS and the run-length forms of 4 and 8 bits;
// rows go to the sink in the file's order.
#include <algorithm>
#include <cstring>

#include "image_decode.h"

namespace gdi {
namespace {

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Extracts a colour channel by mask and widens it to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) shift++;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) bits++;
  }
  uint32_t get(uint32_t v) const {
    if (!mask) return 0;
    uint32_t c = (v & mask) >> shift;
    if (bits >= 8) return c >> (bits - 8);
    uint32_t out = 0;
    for (int got = 0; got < 8; got += bits) out = (out << bits) | c;
    return (out >> (((8 + bits - 1) / bits) * bits - 8)) & 0xFF;
  }
};

// Walks run-length rows (8 bits: byte runs; 4 bits: nibble runs), bottom
// row first, calling put(x, y, index) for each pixel given inside the
// picture. Every run is checked against the data. Returns false with
// *error when the data ends before the picture's end code, or when the
// picture ends (its end code) before its top row: a stream that stops long
// before the size its header declares is damaged, not a mostly empty picture.
template <typename Put>
bool walkRle(const uint8_t* d, size_t n, uint32_t bpp, int width, int height, Put put, std::string* error) {
  size_t i = 0;
  int64_t x = 0, y = 0;
  auto at = [&](uint8_t index) {
    if (x < width && y < height) put(static_cast<int>(x), static_cast<int>(y), index);
  };
  while (true) {
    if (i + 2 > n) {
      *error = "truncated BMP run-length data";
      return false;
    }
    uint8_t count = d[i], value = d[i + 1];
    i += 2;
    if (count > 0) {  // a run of one value (two alternating nibbles at 4 bits)
      for (int k = 0; k < count; k++, x++) at(bpp == 8 ? value : ((k & 1) ? value & 15 : value >> 4));
    } else if (value == 0) {  // end of line
      x = 0;
      y++;
    } else if (value == 1) {  // end of picture
      if (y < height - 1) {
        *error = "BMP run-length data ends at row " + std::to_string(y) + " of " + std::to_string(height);
        return false;
      }
      return true;
    } else if (value == 2) {    // move right and up
      if (i + 2 > n) continue;  // reported as truncated above
      x += d[i];
      y += d[i + 1];
      i += 2;
    } else {  // value pixels given one by one, padded to 16 bits
      size_t bytes = bpp == 8 ? value : (value + 1u) / 2;
      if (i + bytes > n) {
        *error = "truncated BMP run-length data";
        return false;
      }
      for (int k = 0; k < value; k++, x++) at(bpp == 8 ? d[i + k] : ((k & 1) ? d[i + k / 2] & 15 : d[i + k / 2] >> 4));
      i += (bytes + 1) & ~static_cast<size_t>(1);
    }
    if (y >= height) return true;  // runs past the top are dropped
  }
}

// Run-length pictures: the stream is checked whole before the sink hears
// of the picture, then walked again row by row. Pixels the runs skip keep
// palette colour 0.
bool decodeRle(const uint8_t* d, size_t n, uint32_t bpp, const ImageHeader& header,
               const std::vector<uint32_t>& palette, PixelSink* sink, std::string* error) {
  int width = header.width, height = header.height;
  if (!walkRle(
          d, n, bpp, width, height, [](int, int, uint8_t) {}, error))
    return false;
  if (!sink->begin(header, error)) return false;
  if (sink->headerOnly) return true;
  std::vector<uint32_t> row(width, palette[0]);
  int done = 0;  // rows from the bottom already given
  auto flushTo = [&](int y) {
    for (; done < y && done < height; done++) {
      sink->put(height - 1 - done, 0, 1, row.data(), width);
      std::fill(row.begin(), row.end(), palette[0]);
    }
  };
  walkRle(
      d, n, bpp, width, height,
      [&](int x, int y, uint8_t index) {
        flushTo(y);
        row[x] = palette[index];
      },
      error);
  flushTo(height);
  return true;
}

}  // namespace

bool decodeBmp(const uint8_t* d, size_t n, PixelSink* sink, std::string* error) {
  if (n < 26 || d[0] != 'B' || d[1] != 'M') {
    *error = "not a BMP file";
    return false;
  }
  uint32_t offBits = le32(d + 10);
  uint32_t hdr = le32(d + 14);
  if (hdr != 12 && hdr < 40) {
    *error = "unknown BMP header";
    return false;
  }
  if (n < 14 + static_cast<size_t>(hdr)) {
    *error = "truncated BMP header";
    return false;
  }
  int64_t width, height;
  uint32_t bpp, compression = 0, clrUsed = 0;
  if (hdr == 12) {
    width = le16(d + 18);
    height = static_cast<int16_t>(le16(d + 20));
    bpp = le16(d + 24);
  } else {
    width = static_cast<int32_t>(le32(d + 18));
    height = static_cast<int32_t>(le32(d + 22));
    bpp = le16(d + 28);
    compression = le32(d + 30);
    clrUsed = le32(d + 46);
  }
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) {
    *error = "bad BMP size";
    return false;
  }
  if (!imageSizeAllowed(width, height, error)) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    *error = "unsupported BMP depth " + std::to_string(bpp);
    return false;
  }
  bool rle = (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4);
  if (rle && topDown) {
    *error = "bad BMP: run-length rows must run bottom-up";
    return false;
  }
  if (compression != 0 && !rle && !(compression == 3 && (bpp == 16 || bpp == 32))) {
    *error = "unsupported BMP compression " + std::to_string(compression);
    return false;
  }
  // Channel masks.
  Channel r, g, b, a;
  if (bpp == 16) {
    r = Channel(0x7C00), g = Channel(0x03E0), b = Channel(0x001F);
  } else if (bpp == 32) {
    r = Channel(0xFF0000), g = Channel(0x00FF00), b = Channel(0x0000FF);
  }
  if (compression == 3) {
    size_t maskAt = hdr >= 52 ? 54 : 14 + hdr;  // in the header (V2+) or just after it
    if (n < maskAt + 12) {
      *error = "truncated BMP masks";
      return false;
    }
    r = Channel(le32(d + maskAt)), g = Channel(le32(d + maskAt + 4)), b = Channel(le32(d + maskAt + 8));
    if (hdr >= 56) a = Channel(le32(d + 66));
  }
  // Palette.
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    size_t count = clrUsed ? clrUsed : (1u << bpp);
    if (count > 256) count = 256;
    size_t entry = hdr == 12 ? 3 : 4;
    size_t at = 14 + hdr;
    if (n < at + count * entry) {
      *error = "truncated BMP palette";
      return false;
    }
    palette.resize(256, 0xFF000000);
    for (size_t i = 0; i < count; i++) {
      const uint8_t* p = d + at + i * entry;
      palette[i] = 0xFF000000 | p[2] << 16 | p[1] << 8 | p[0];
    }
  }
  ImageHeader header;
  header.width = header.fullWidth = static_cast<int>(width);
  header.height = header.fullHeight = static_cast<int>(height);
  header.mayHaveAlpha = a.mask != 0;
  if (rle) {
    if (offBits >= n) {
      *error = "truncated BMP pixel data";
      return false;
    }
    return decodeRle(d + offBits, n - offBits, bpp, header, palette, sink, error);
  }
  size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  if (offBits > n || (n - offBits) / stride < static_cast<size_t>(height)) {
    *error = "truncated BMP pixel data";
    return false;
  }
  if (!sink->begin(header, error)) return false;
  if (sink->headerOnly) return true;
  std::vector<uint32_t> line(static_cast<size_t>(width));
  for (int fileRow = 0; fileRow < height; fileRow++) {
    const uint8_t* row = d + offBits + stride * fileRow;
    int y = topDown ? fileRow : static_cast<int>(height) - 1 - fileRow;
    uint32_t* o = line.data();
    for (int x = 0; x < width; x++) {
      uint32_t v;
      switch (bpp) {
        case 1:
          v = palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        case 4:
          v = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
          break;
        case 8:
          v = palette[row[x]];
          break;
        case 24:
          v = 0xFF000000 | row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x];
          break;
        default: {
          uint32_t raw = bpp == 16 ? le16(row + 2 * x) : le32(row + 4 * x);
          uint32_t al = a.mask ? a.get(raw) : 0xFF;
          v = al << 24 | r.get(raw) << 16 | g.get(raw) << 8 | b.get(raw);
        }
      }
      o[x] = v;
    }
    sink->put(y, 0, 1, o, static_cast<int>(width));
  }
  return true;
}

}  // namespace gdi
