// One stream's decoder on libavcodec.
#include "media_decoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <vector>

#include "media_log.h"

namespace plm {

bool picture_fits(int width, int height) {
  return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= kMaxPicturePixels;
}

int64_t decoder_pixel_allowance() {
  // libavcodec weighs a picture as it allocates it: the width rounded up to
  // its alignment (up to 64, and 16 or 32 more for some codecs' coded size),
  // so that 1200 x 768 counts as 1216 x 768 and a picture within the limit
  // would be refused. It is given room for rounding along a side of up to
  // 4096; the limit itself holds on every decoded picture.
  return kMaxPicturePixels + 128 * 4096;
}

int find_stream_info(AVFormatContext* fmt) {
  struct Size {
    int width, height;
  };
  std::vector<AVDictionary*> options(fmt->nb_streams, nullptr);
  std::vector<Size> stated(fmt->nb_streams);
  for (unsigned i = 0; i < fmt->nb_streams; i++) {
    av_dict_set_int(&options[i], "max_pixels", decoder_pixel_allowance(), 0);
    stated[i] = Size{fmt->streams[i]->codecpar->width, fmt->streams[i]->codecpar->height};
  }
  int rc = avformat_find_stream_info(fmt, options.empty() ? nullptr : options.data());
  for (unsigned i = 0; i < options.size(); i++) {
    av_dict_free(&options[i]);
    // A probing decoder that refused the picture forgets its size; the size
    // the file stated tells the caller why the stream cannot be played.
    AVCodecParameters* par = fmt->streams[i]->codecpar;
    if (i < fmt->nb_streams && par->codec_type == AVMEDIA_TYPE_VIDEO && par->width <= 0 && stated[i].width > 0) {
      par->width = stated[i].width;
      par->height = stated[i].height;
    }
  }
  return rc;
}

Decoder::~Decoder() { Close(); }

void Decoder::Close() {
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
}

bool Decoder::Open(const AVCodecParameters* par, AVRational timeBase) {
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) {
    media_log("media: no decoder for %s", avcodec_get_name(par->codec_id));
    return false;
  }
  if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && !picture_fits(par->width, par->height)) {
    media_log("media: the %s pictures (%d x %d) are larger than the %lld pixels the terminal decodes",
              avcodec_get_name(par->codec_id), par->width, par->height, static_cast<long long>(kMaxPicturePixels));
    return false;
  }
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  if (!ctx_ || !frame_ || avcodec_parameters_to_context(ctx_, par) < 0) {
    Close();
    return false;
  }
  ctx_->pkt_timebase = timeBase;
  // One thread: the picture sizes of this terminal decode well within a
  // frame's time, and extra threads would only add latency and memory.
  ctx_->thread_count = 1;
  // libavcodec refuses a far larger picture before it takes memory for it;
  // one just over the limit is refused here when it is decoded.
  ctx_->max_pixels = decoder_pixel_allowance();
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    media_log("media: cannot start the %s decoder", codec->name);
    Close();
    return false;
  }
  sized_ = ctx_->width > 0;
  timeBase_ = timeBase;
  return true;
}

bool Decoder::CloseIfOversized(int width, int height) {
  if (ctx_->codec_type != AVMEDIA_TYPE_VIDEO) return false;
  // A size libavcodec refused is forgotten (0 x 0) once one was known.
  bool refused = sized_ && width <= 0;
  if (width > 0) sized_ = true;
  if (!refused && (width <= 0 || picture_fits(width, height))) return false;
  if (refused)
    media_log("media: the %s pictures grew larger than the %lld pixels the terminal decodes; video stopped",
              ctx_->codec->name, static_cast<long long>(kMaxPicturePixels));
  else
    media_log("media: the %s pictures (%d x %d) are larger than the %lld pixels the terminal decodes; video stopped",
              ctx_->codec->name, width, height, static_cast<long long>(kMaxPicturePixels));
  oversized_ = true;
  Close();
  return true;
}

int Decoder::Decode(const AVPacket* packet, const std::function<void(AVFrame*)>& take) {
  if (!ctx_) return -1;
  int rc = avcodec_send_packet(ctx_, packet);
  if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
    if (CloseIfOversized(ctx_->width, ctx_->height)) return -1;
    // A damaged packet: skip it; only a decoder that fails on and on is given up.
    if (++errors_ == 1) media_log("media: damaged %s data skipped", ctx_->codec->name);
    return errors_ > 1000 ? -1 : 0;
  }
  int n = 0;
  for (;;) {
    rc = avcodec_receive_frame(ctx_, frame_);
    if (rc < 0) break;
    if (CloseIfOversized(frame_->width, frame_->height)) return -1;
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
