// Where decoded rows go: into an image (whole, or reduced by averaging
// blocks as the rows come), straight into a device rectangle, or nowhere
// (the header alone). No sink keeps more than the size it delivers, so a
// large picture shown small never exists whole in memory.
#include <algorithm>

#include "image_decode.h"

namespace gdi {
namespace {

// The most pixels on a side of a block that one output pixel averages; 16 x
// 16 x 255 still fits the 16-bit sums.
constexpr int kMaxFactor = 16;

std::string mib(size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// True when a decode that holds bytes for the picture stays within the budget.
bool withinBudget(size_t bytes, const ImageHeader& h, int width, int height, std::string* error) {
  if (bytes <= kDecodeBudget) return true;
  *error = "picture of " + std::to_string(h.fullWidth) + " x " + std::to_string(h.fullHeight) + " needs " + mib(bytes) +
           " to decode at " + std::to_string(width) + " x " + std::to_string(height) + ", over the memory limit of " +
           mib(kDecodeBudget);
  return false;
}

// Collects the picture into an Image, reduced by a whole factor when the
// sink's fit allows: each output pixel the average of a factor x factor
// block (the last row and column of blocks may be narrower).
class ImageSink final : public PixelSink {
 public:
  ImageSink(Image* out, int fitW, int fitH) : out_(out) {
    fitWidth = fitW;
    fitHeight = fitH;
  }

  bool begin(const ImageHeader& h, std::string* error) override {
    width_ = h.width;
    height_ = h.height;
    factor_ = 1;
    if (fitWidth > 0 && fitHeight > 0)
      factor_ = std::clamp(std::min(width_ / fitWidth, height_ / fitHeight), 1, kMaxFactor);
    int ow = (width_ + factor_ - 1) / factor_, oh = (height_ + factor_ - 1) / factor_;
    size_t pixels = static_cast<size_t>(ow) * oh;
    size_t bytes = pixels * 4 + (factor_ > 1 ? pixels * 4 * sizeof(uint16_t) : 0) + h.decoderBytes;
    if (!withinBudget(bytes, h, ow, oh, error)) return false;
    out_->width = ow;
    out_->height = oh;
    out_->fullWidth = h.fullWidth;
    out_->fullHeight = h.fullHeight;
    out_->pixels.assign(pixels, 0);
    if (factor_ > 1) sums_.assign(pixels * 4, 0);
    return true;
  }

  void put(int y, int x, int dx, const uint32_t* px, int n) override {
    if (y < 0 || y >= height_ || x < 0 || dx < 1) return;
    n = std::min(n, (width_ - x + dx - 1) / dx);
    if (n <= 0) return;
    uint32_t opaque = 0xFF000000;
    for (int k = 0; k < n; k++) opaque &= px[k];
    alpha_ |= opaque != 0xFF000000;
    if (factor_ == 1) {
      uint32_t* row = &out_->pixels[static_cast<size_t>(y) * width_ + x];
      if (dx == 1) {
        std::copy(px, px + n, row);
      } else {
        for (int k = 0; k < n; k++) row[k * dx] = px[k];
      }
      return;
    }
    // Column by column of blocks: the pixels of this run inside each block.
    uint16_t* sums = &sums_[static_cast<size_t>(y / factor_) * out_->width * 4];
    int k = 0;
    while (k < n) {
      int column = x + k * dx, block = column / factor_;
      int blockEnd = (block + 1) * factor_;  // first column of the next block
      int last = std::min(n, k + (blockEnd - column + dx - 1) / dx);
      uint32_t a = 0, r = 0, g = 0, b = 0;
      for (; k < last; k++) {
        uint32_t p = px[k];
        a += p >> 24;
        r += (p >> 16) & 0xFF;
        g += (p >> 8) & 0xFF;
        b += p & 0xFF;
      }
      uint16_t* s = sums + static_cast<size_t>(block) * 4;
      s[0] = static_cast<uint16_t>(s[0] + a);
      s[1] = static_cast<uint16_t>(s[1] + r);
      s[2] = static_cast<uint16_t>(s[2] + g);
      s[3] = static_cast<uint16_t>(s[3] + b);
    }
  }

  // Turns the sums into averages once every row is in.
  void finish() {
    out_->alpha = alpha_;
    if (factor_ == 1) return;
    int ow = out_->width;
    for (int by = 0; by < out_->height; by++) {
      uint32_t rows = static_cast<uint32_t>(std::min(factor_, height_ - by * factor_));
      for (int bx = 0; bx < ow; bx++) {
        uint32_t n = rows * static_cast<uint32_t>(std::min(factor_, width_ - bx * factor_));
        const uint16_t* s = &sums_[(static_cast<size_t>(by) * ow + bx) * 4];
        out_->pixels[static_cast<size_t>(by) * ow + bx] =
            (s[0] + n / 2) / n << 24 | (s[1] + n / 2) / n << 16 | (s[2] + n / 2) / n << 8 | (s[3] + n / 2) / n;
      }
    }
    sums_ = std::vector<uint16_t>();
  }

 private:
  Image* out_;
  int width_ = 0, height_ = 0, factor_ = 1;
  bool alpha_ = false;
  std::vector<uint16_t> sums_;
};

// Keeps the header and stops the decode there.
class HeaderSink final : public PixelSink {
 public:
  explicit HeaderSink(ImageHeader* out) : out_(out) { fitWidth = fitHeight = 1; }
  bool begin(const ImageHeader& h, std::string*) override {
    *out_ = h;
    headerOnly = true;
    return true;
  }
  void put(int, int, int, const uint32_t*, int) override {}

 private:
  ImageHeader* out_;
};

// Draws each pixel as it comes into the destination pixels that sample it
// (nearest pixel, the same choice as drawImage), blending by its alpha.
class DrawSink final : public PixelSink {
 public:
  DrawSink(const Surface& target, const Rect& clip, const Rect& dst, const Rect* srcRect)
      : target_(target), dst_(dst), visible_(dst.intersect(clip).intersect(bounds(target))) {
    if (srcRect) {
      src_ = *srcRect;
      haveSrc_ = true;
    } else if (dst.width() > 0 && dst.height() > 0) {
      fitWidth = dst.width();  // a JPEG may decode smaller, down to the rectangle
      fitHeight = dst.height();
    }
  }

  bool begin(const ImageHeader& h, std::string* error) override {
    if (!withinBudget(h.decoderBytes, h, h.width, h.height, error)) return false;
    Rect src = haveSrc_ ? src_ : Rect{0, 0, h.width, h.height};
    if (visible_.empty() || src.empty()) {
      headerOnly = true;  // nothing of it shows
      return true;
    }
    width_ = h.width;
    int w = dst_.width(), hgt = dst_.height(), sw = src.width(), sh = src.height();
    cols_.resize(visible_.width());
    for (int i = 0; i < visible_.width(); i++)
      cols_[i] =
          src.left + static_cast<int>((2 * static_cast<int64_t>(visible_.left + i - dst_.left) + 1) * sw / (2 * w));
    // The destination rows of each picture row: one run, since the choice grows with y.
    first_.assign(h.height, -1);
    last_.assign(h.height, -2);
    for (int y = visible_.top; y < visible_.bottom; y++) {
      int sy = src.top + static_cast<int>((2 * static_cast<int64_t>(y - dst_.top) + 1) * sh / (2 * hgt));
      if (sy < 0 || sy >= h.height) continue;
      if (first_[sy] < 0) first_[sy] = y;
      last_[sy] = y;
    }
    return true;
  }

  void put(int y, int x, int dx, const uint32_t* px, int n) override {
    if (y < 0 || y >= static_cast<int>(first_.size()) || first_[y] < 0 || dx < 1) return;
    for (int ty = first_[y]; ty <= last_[y]; ty++) {
      uint32_t* row = target_.row(ty) + visible_.left;
      for (size_t i = 0; i < cols_.size(); i++) {
        int rel = cols_[i] - x;
        if (rel < 0 || cols_[i] >= width_) continue;
        if (dx > 1) {
          if (rel % dx) continue;
          rel /= dx;
        }
        if (rel >= n) continue;
        uint32_t p = px[rel], a = p >> 24;
        row[i] = a == 0xFF ? p & 0xFFFFFF : blend(row[i], p & 0xFFFFFF, a);
      }
    }
  }

 private:
  Surface target_;
  Rect dst_, visible_, src_{};
  bool haveSrc_ = false;
  int width_ = 0;
  std::vector<int> cols_, first_, last_;
};

}  // namespace

bool decodeImageTo(const uint8_t* data, size_t size, ImageFormat format, PixelSink* sink, std::string* error) {
  if (format == ImageFormat::Unknown) format = detectFormat(data, size);
  switch (format) {
    case ImageFormat::Bmp:
      return decodeBmp(data, size, sink, error);
    case ImageFormat::Jpeg:
      return decodeJpeg(data, size, sink, error);
    case ImageFormat::Png:
      return decodePng(data, size, sink, error);
    case ImageFormat::Gif:
      return decodeGif(data, size, sink, error);
    default:
      *error = "unknown image format";
      return false;
  }
}

bool decodeImage(const uint8_t* data, size_t size, ImageFormat format, Image* out, std::string* error, int fitWidth,
                 int fitHeight) {
  *out = Image();
  ImageSink sink(out, fitWidth, fitHeight);
  if (!decodeImageTo(data, size, format, &sink, error)) {
    *out = Image();
    return false;
  }
  sink.finish();
  return true;
}

bool probeImage(const uint8_t* data, size_t size, ImageFormat format, ImageHeader* header, std::string* error) {
  HeaderSink sink(header);
  return decodeImageTo(data, size, format, &sink, error) && sink.headerOnly;
}

bool drawImageData(const uint8_t* data, size_t size, ImageFormat format, const Surface& target, const Rect& clip,
                   const Rect& dst, const Rect* srcRect, std::string* error) {
  DrawSink sink(target, clip, dst, srcRect);
  return decodeImageTo(data, size, format, &sink, error);
}

}  // namespace gdi
