/*
 * Encodes a short clip for one service label and returns it in memory as an MPEG transport stream.
 * A hash of the label gives both the background colour and the pitch of the tone. For each picture
 * time, draw fills a frame, encode passes it through the encoder to the muxer, and sound follows
 * up to the end of that picture. The muxer writes into a growing memory buffer, which is copied
 * into the clip at the end. Both encoders must be open before the header is written and drained
 * before the trailer.
 */
#include "sim_ts_clip.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 15, kRate = 48000;

// Owns ctx only: stream belongs to the AVFormatContext and goes with it. Once setup has succeeded,
// a null video ctx marks a sound-only clip.
struct Encoder {
  AVCodecContext* ctx = nullptr;
  AVStream* stream = nullptr;
  ~Encoder() { avcodec_free_context(&ctx); }
};

// 32-bit FNV-1a over the label's bytes; the unsigned multiplication is meant to wrap. An empty
// label gives the start value, 0x811C9DC5.
uint32_t label_hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Sends frame (null: drain) and writes every packet it gives.
bool encode(AVFormatContext* fmt, Encoder& e, AVFrame* frame) {
  if (avcodec_send_frame(e.ctx, frame) < 0) return false;
  AVPacket* pkt = av_packet_alloc();
  bool ok = true;
  // Ends when the encoder wants more input or, after a drain, is empty. A failed write is
  // remembered while the loop goes on, so the encoder is still emptied.
  while (avcodec_receive_packet(e.ctx, pkt) == 0) {
    // The muxer may choose its own time base when the header is written. MPEG-TS counts in 1/90000
    // s, so picture 1 at 15 a second becomes 6000.
    av_packet_rescale_ts(pkt, e.ctx->time_base, e.stream->time_base);
    pkt->stream_index = e.stream->index;
    if (av_interleaved_write_frame(fmt, pkt) < 0) ok = false;
  }
  av_packet_free(&pkt);
  return ok;
}

uint8_t clamp8(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

void draw(AVFrame* f, int n, uint32_t rgb) {
  const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  const uint8_t y0 = clamp8(16 + 0.257 * r + 0.504 * g + 0.098 * b);
  const uint8_t u0 = clamp8(128 - 0.148 * r - 0.291 * g + 0.439 * b);
  const uint8_t v0 = clamp8(128 + 0.439 * r - 0.368 * g - 0.071 * b);
  // The bar moves 8 pixels a picture and starts over after 40 pictures. At 312 only 8 of its 24
  // columns still fit in the width.
  const int bar = (n * 8) % kWidth;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      f->data[0][y * f->linesize[0] + x] = (y >= kHeight * 3 / 4 && x >= bar && x < bar + 24) ? 235 : y0;
  for (int y = 0; y < kHeight / 2; y++)
    for (int x = 0; x < kWidth / 2; x++) {
      // The chroma planes have half the width and height and hold one flat value, so the bar
      // differs from the background in brightness only.
      f->data[1][y * f->linesize[1] + x] = (uint8_t)u0;
      f->data[2][y * f->linesize[2] + x] = (uint8_t)v0;
    }
}

}  // namespace

uint32_t sim_ts_clip_colour(const std::string& label) {
  // A mid-bright colour of the label's own, far from black and white.
  uint32_t h = label_hash(label);
  // Seven bits of the hash for each channel keep it within 48 to 175. The empty label's 0x811C9DC5
  // gives r 117, g 77, b 76.
  uint32_t r = 48 + (h & 0x7F), g = 48 + ((h >> 8) & 0x7F), b = 48 + ((h >> 16) & 0x7F);
  return r << 16 | g << 8 | b;
}

SimTsClip sim_ts_make_clip(const std::string& label, bool radio, int seconds, std::string* error) {
  SimTsClip clip;
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return SimTsClip{};
  };
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "mpegts", nullptr) < 0) return fail("no MPEG-TS muxer");
  Encoder video, audio;
  bool ok = true;
  if (!radio) {
    const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!c) ok = false;
    if (ok) {
      video.ctx = avcodec_alloc_context3(c);
      video.ctx->width = kWidth;
      video.ctx->height = kHeight;
      video.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
      video.ctx->time_base = {1, kFps};
      video.ctx->framerate = {kFps, 1};
      video.ctx->gop_size = 5;  // a key picture every third of a second: a quick first picture
      video.ctx->max_b_frames = 0;
      video.ctx->bit_rate = 300000;
      video.stream = avformat_new_stream(fmt, nullptr);
      ok = avcodec_open2(video.ctx, c, nullptr) >= 0 &&
           avcodec_parameters_from_context(video.stream->codecpar, video.ctx) >= 0;
      if (ok) video.stream->time_base = video.ctx->time_base;
    }
  }
  // Skipped when the video setup failed, so the else branch below also carries that failure on.
  const AVCodec* ac = ok ? avcodec_find_encoder(AV_CODEC_ID_MP2) : nullptr;
  if (ac) {
    audio.ctx = avcodec_alloc_context3(ac);
    audio.ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    audio.ctx->sample_rate = kRate;
    av_channel_layout_default(&audio.ctx->ch_layout, 2);
    audio.ctx->bit_rate = 128000;
    audio.ctx->time_base = {1, kRate};
    audio.stream = avformat_new_stream(fmt, nullptr);
    ok = avcodec_open2(audio.ctx, ac, nullptr) >= 0 &&
         avcodec_parameters_from_context(audio.stream->codecpar, audio.ctx) >= 0;
    if (ok) audio.stream->time_base = audio.ctx->time_base;
  } else {
    ok = false;
  }
  uint8_t* buf = nullptr;
  if (ok) ok = avio_open_dyn_buf(&fmt->pb) >= 0;
  if (ok) ok = avformat_write_header(fmt, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVFrame* sound = av_frame_alloc();
  const uint32_t hash = label_hash(label), colour = sim_ts_clip_colour(label);
  if (ok && video.ctx) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  if (ok) {
    sound->format = AV_SAMPLE_FMT_S16;
    sound->sample_rate = kRate;
    // The encoder sets frame_size when it opens, so the sound frame can be sized only now.
    sound->nb_samples = audio.ctx->frame_size;
    av_channel_layout_copy(&sound->ch_layout, &audio.ctx->ch_layout);
    ok = av_frame_get_buffer(sound, 0) >= 0;
  }
  // Pictures and sound in time order, so the muxer interleaves them closely.
  int64_t samples = 0;
  const double tone = 220.0 + (hash % 440);
  for (int n = 0; ok && n < seconds * kFps; n++) {
    if (video.ctx) {
      // The encoder may still hold a reference to the last picture's buffer; this gives the frame
      // a buffer of its own before it is drawn over.
      ok = av_frame_make_writable(frame) >= 0;
      draw(frame, n, colour);
      frame->pts = n;
      ok = ok && encode(fmt, video, frame);
    }
    // Sound runs up to the end of picture n, compared in whole numbers. With 1152-sample frames,
    // picture 0 needs 3200 samples and gets three frames, 3456 samples.
    while (ok && samples * kFps < (int64_t)(n + 1) * kRate) {
      ok = av_frame_make_writable(sound) >= 0;
      auto* s = reinterpret_cast<int16_t*>(sound->data[0]);
      for (int i = 0; i < sound->nb_samples; i++) {
        int16_t v = (int16_t)(3000 * std::sin(2 * M_PI * tone * (double)(samples + i) / kRate));
        s[2 * i] = s[2 * i + 1] = v;
      }
      sound->pts = samples;
      samples += sound->nb_samples;
      ok = ok && encode(fmt, audio, sound);
    }
  }
  if (ok && video.ctx) ok = encode(fmt, video, nullptr);
  if (ok) ok = encode(fmt, audio, nullptr);
  if (ok) ok = av_write_trailer(fmt) >= 0;
  av_frame_free(&frame);
  av_frame_free(&sound);
  // Closing the dynamic buffer frees pb and hands its bytes to buf, so pb is cleared before the
  // context is freed, and buf is released separately below.
  int size = fmt->pb ? avio_close_dyn_buf(fmt->pb, &buf) : 0;
  fmt->pb = nullptr;
  avformat_free_context(fmt);
  if (ok && size >= 188) {
    // Cuts the end back to whole packets: 1000 bytes would leave 940, five packets.
    clip.bytes.assign(buf, buf + size - size % 188);
    clip.bytesPerSecond = (int)(clip.bytes.size() / (size_t)seconds);
  }
  av_free(buf);
  if (!ok || clip.bytes.empty()) return fail("the clip could not be encoded");
  return clip;
}
