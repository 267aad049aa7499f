// The kept scaling context.
#include "scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace plm {

Scaler::~Scaler() { sws_freeContext(ctx_); }

SwsContext* Scaler::For(int srcW, int srcH, int format, int dstW, int dstH) {
  if (ctx_ && srcW == srcW_ && srcH == srcH_ && format == format_ && dstW == dstW_ && dstH == dstH_) return ctx_;
  // A null context may be passed here, so the first call needs no special case.
  sws_freeContext(ctx_);
  ctx_ = sws_getContext(srcW, srcH, static_cast<AVPixelFormat>(format), dstW, dstH, AV_PIX_FMT_BGR0, SWS_BILINEAR,
                        nullptr, nullptr, nullptr);
  // The stored sizes stay stale after a failure, but the null ctx_ alone makes the next call build
  // again.
  if (!ctx_) return nullptr;
  built_++;
  srcW_ = srcW;
  srcH_ = srcH;
  format_ = format;
  dstW_ = dstW;
  dstH_ = dstH;
  return ctx_;
}

}  // namespace plm
