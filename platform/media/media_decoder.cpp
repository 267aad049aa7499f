// One stream's decoder on libavcodec.
#include "media_decoder.h"

#include "media_log.h"

namespace plm {

Decoder::~Decoder() {
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
}

bool Decoder::Open(const AVCodecParameters* par, AVRational timeBase) {
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) {
    media_log("media: no decoder for %s", avcodec_get_name(par->codec_id));
    return false;
  }
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  if (!ctx_ || !frame_ || avcodec_parameters_to_context(ctx_, par) < 0) {
    avcodec_free_context(&ctx_);
    return false;
  }
  ctx_->pkt_timebase = timeBase;
  // One thread: the picture sizes of this terminal decode well within a
  // frame's time, and extra threads would only add latency and memory.
  ctx_->thread_count = 1;
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    media_log("media: cannot start the %s decoder", codec->name);
    avcodec_free_context(&ctx_);
    return false;
  }
  timeBase_ = timeBase;
  return true;
}

int Decoder::Decode(const AVPacket* packet, const std::function<void(AVFrame*)>& take) {
  if (!ctx_) return -1;
  int rc = avcodec_send_packet(ctx_, packet);
  if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
    // A damaged packet: skip it; only a decoder that fails on and on is given up.
    if (++errors_ == 1) media_log("media: damaged %s data skipped", ctx_->codec->name);
    return errors_ > 1000 ? -1 : 0;
  }
  int n = 0;
  for (;;) {
    rc = avcodec_receive_frame(ctx_, frame_);
    if (rc < 0) break;
    n++;
    take(frame_);
    av_frame_unref(frame_);
  }
  return n;
}

void Decoder::Flush() {
  if (ctx_) avcodec_flush_buffers(ctx_);
}

}  // namespace plm
