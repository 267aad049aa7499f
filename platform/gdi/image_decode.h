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
// format alike). The terminal's screen is 800 x 480; skins, album pictures
// and slides are at most a few times that, so 4096 x 4096 (64 MiB decoded)
// is ample, and a file claiming more is refused before anything is allocated.
constexpr int kMaxImageSide = 4096;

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

// The format of data by its first bytes; Unknown when none matches.
ImageFormat detectFormat(const uint8_t* data, size_t size);

// Decodes data in one format (Unknown: by content). When fitWidth and
// fitHeight are given, a decoder that can shrink while decoding (JPEG) may
// return a smaller image that is still at least that size; a JPEG given a
// negative fitWidth reads only its header (fullWidth and fullHeight, no
// pixels). On failure
// returns false with a short reason in *error.
bool decodeImage(const uint8_t* data, size_t size, ImageFormat format, Image* out, std::string* error, int fitWidth = 0,
                 int fitHeight = 0);

bool decodeBmp(const uint8_t* data, size_t size, Image* out, std::string* error);
bool decodeJpeg(const uint8_t* data, size_t size, Image* out, std::string* error, int fitWidth, int fitHeight);
bool decodePng(const uint8_t* data, size_t size, Image* out, std::string* error);
bool decodeGif(const uint8_t* data, size_t size, Image* out, std::string* error);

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
