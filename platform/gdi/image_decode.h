// Decoded images and the decoders behind them: BMP (our own reader), JPEG
// (libjpeg-turbo), PNG (libpng) and GIF (giflib), chosen by format code or
// by content. A decoder never trusts a header: sizes are checked against
// the data and against the size limit before anything is allocated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gdi_surface.h"
#include "pl_types.h"

namespace gdi {

enum class ImageFormat { Unknown = 0, Bmp = 1, Gif = 2, Jpeg = 3, Png = 4 };

// The largest picture any decoder accepts, in pixels on each side (for every
// format alike). A file claiming more is refused before anything is
// allocated.
constexpr int kMaxImageSide = 4096;

// The most memory one decode may hold for the picture: the pixels it keeps
// (at the size it keeps them) and what the decoder itself must hold for the
// whole picture (a progressive JPEG's coefficients). The screen is 800 x 480
// and pictures are shown at that size or smaller, so they are decoded at the
// size they are shown and only kept whole where a caller needs every pixel
// (SHLoadDIBitmap, a bitmap of the picture's own size): a 12-megapixel photo
// (46 MiB) is kept whole, a 4096 x 4096 picture (64 MiB) only reduced.
constexpr size_t kDecodeBudget = 56u << 20;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top-down
  bool alpha = false;            // some pixel is not fully opaque
  int fullWidth = 0;             // the picture's own size, before any scaled decoding
  int fullHeight = 0;
  bool empty() const { return pixels.empty(); }
  Surface surface() { return {pixels.data(), width, height, width}; }
};

// What a decoder knows before the first row.
struct ImageHeader {
  int width = 0, height = 0;          // the size the rows come in (a JPEG may decode at a reduced scale)
  int fullWidth = 0, fullHeight = 0;  // the picture's own size
  bool mayHaveAlpha = false;          // the file can carry transparency (an alpha channel or colour)
  size_t decoderBytes = 0;            // what the decoder holds for the whole picture meanwhile
};

// Where a decoder delivers a picture: the header first, then every pixel
// exactly once, in runs of one row. Rows come in any order (bottom-up
// BMP, interlaced GIF and PNG), and an interlaced PNG pass gives every
// 2nd, 4th or 8th pixel of a row.
class PixelSink {
 public:
  virtual ~PixelSink() = default;
  // False refuses the picture (with *error); the decoder then stops.
  virtual bool begin(const ImageHeader& header, std::string* error) = 0;
  // n pixels of row y from column x, dx columns apart.
  virtual void put(int y, int x, int dx, const uint32_t* pixels, int n) = 0;
  // The smallest size the sink can use (0 x 0: the picture's own). A JPEG
  // decodes at the smallest scale M/8 that still covers it.
  int fitWidth = 0, fitHeight = 0;
  // Set by begin when the header is all the sink wanted: the decode stops
  // there and counts as a success.
  bool headerOnly = false;
};

// The format of data by its first bytes; Unknown when none matches.
ImageFormat detectFormat(const uint8_t* data, size_t size);

// Decodes data in one format (Unknown: by content) into a sink. On failure
// returns false with a short reason in *error.
bool decodeImageTo(const uint8_t* data, size_t size, ImageFormat format, PixelSink* sink, std::string* error);

bool decodeBmp(const uint8_t* data, size_t size, PixelSink* sink, std::string* error);
bool decodeJpeg(const uint8_t* data, size_t size, PixelSink* sink, std::string* error);
bool decodePng(const uint8_t* data, size_t size, PixelSink* sink, std::string* error);
bool decodeGif(const uint8_t* data, size_t size, PixelSink* sink, std::string* error);

// Decodes data into an image. Without fitWidth and fitHeight the image is
// the whole picture; with them it may be smaller but still at least that
// size (JPEG by decoding at a reduced scale, every format by averaging
// blocks of pixels as the rows come, up to 16 x 16). A picture that would
// hold more than kDecodeBudget is refused. On failure returns false with a
// short reason in *error.
bool decodeImage(const uint8_t* data, size_t size, ImageFormat format, Image* out, std::string* error, int fitWidth = 0,
                 int fitHeight = 0);

// Reads only the header: the picture's own size and whether it may carry
// transparency.
bool probeImage(const uint8_t* data, size_t size, ImageFormat format, ImageHeader* header, std::string* error);

// Decodes data straight into the device rectangle dst of a surface (only
// its part inside clip), scaled by nearest pixel from srcRect of the
// picture (null: all of it), blending by alpha; no copy of the picture is
// kept.
bool drawImageData(const uint8_t* data, size_t size, ImageFormat format, const Surface& target, const Rect& clip,
                   const Rect& dst, const Rect* srcRect, std::string* error);

// Reads a whole file given by its CE path. False (with *error) when it
// cannot be opened or read.
bool readImageFile(LPCWSTR cePath, std::vector<uint8_t>* data, std::string* error);

// Loads an image file: decodes in the given format and, when that fails
// and the format was given, again by content. A failure leaves *out empty
// and writes one log line naming the file and the reason.
// *decoded (optional) tells the format that decoded.
bool loadImageFile(LPCWSTR cePath, ImageFormat format, Image* out, int fitWidth = 0, int fitHeight = 0,
                   ImageFormat* decoded = nullptr);

// A copy resized to width x height (area average when shrinking, nearest
// pixel when growing).
Image resizeImage(const Image& in, int width, int height);

// Draws src (all of it, or the part srcRect) into the device rectangle dst
// of a surface, scaled by nearest pixel, blending by alpha when the image
// has alpha; alphaScale 0..255 fades the whole image.
void drawImage(const Surface& target, const Rect& clip, const Rect& dst, const Image& src, const Rect& srcRect,
               int alphaScale = 255);

// True when width x height is a size a decoder may allocate: both sides
// positive and at most kMaxImageSide.
bool imageSizeAllowed(int64_t width, int64_t height, std::string* error);

std::string narrowPath(LPCWSTR path);
// True when some pixel is not fully opaque.
bool hasAlpha(const std::vector<uint32_t>& pixels);

}  // namespace gdi
