// The scaler of decoded pictures into the overlay's BGR0 pixels: one
// libswscale context, kept while the pictures' size and format and the
// size they are scaled to stay the same.
//
// sws_getCachedContext cannot keep it: FFmpeg 5.1 compares a request with
// the formats the context holds after adjusting them, which for BGR0 output
// never match, so it builds a new context for every picture.
#pragma once

#include <cstdint>

struct SwsContext;

namespace plm {

class Scaler {
 public:
  Scaler() = default;
  ~Scaler();
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // The context scaling srcW x srcH pictures of pixel format (an
  // AVPixelFormat) to dstW x dstH BGR0, built only when one of them
  // changed; nullptr when libswscale has none (the next call tries again).
  SwsContext* For(int srcW, int srcH, int format, int dstW, int dstH);
  // Contexts built so far (tests, benchmarks).
  uint64_t Built() const { return built_; }

 private:
  SwsContext* ctx_ = nullptr;
  int srcW_ = 0, srcH_ = 0, format_ = -1, dstW_ = 0, dstH_ = 0;
  uint64_t built_ = 0;
};

}  // namespace plm
