/*
 * Generates a service's transport stream piece by piece, following a media clock that the caller
 * supplies. The constructor opens the encoders and writes the header; ProduceUntil then encodes
 * whatever has fallen due, and Finish drains the encoders and closes the stream. Muxed bytes pass
 * through gather into Impl::pending, and each of those two calls moves them to the caller's
 * vector. The counters frames and samples are both the schedule and the timestamps, so moving them
 * forward leaves a gap in the stream. sim_ts_make_clip drives the same object through a fixed
 * number of seconds.
 */
#include "sim_ts_live.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "sim_ts_picture.h"

namespace {

constexpr int kFps = 15, kRate = 48000;
// A reader that took nothing for this long gets the stream from here on.
constexpr uint64_t kBacklogMs = 2000;

// Owns the frame and the context; stream belongs to the format context.
struct Encoder {
  AVCodecContext* ctx = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  ~Encoder() {
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

// The muxer's output, gathered until the caller takes it.
int gather(void* opaque, uint8_t* buf, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(opaque);
  out->insert(out->end(), buf, buf + size);
  return size;
}

// The conversion counts the terminator in its 63 places, so a label of more than 62 wide
// characters fails and gives an empty string, as does an empty label.
std::wstring wide_label(const std::string& label) {
  wchar_t wide[64] = {};
  if (label.empty() || MultiByteToWideChar(CP_ACP, 0, label.c_str(), -1, wide, 63) <= 0) return std::wstring();
  return wide;
}

}  // namespace

// Lives on the heap at a fixed address, which matters because the muxer's output context keeps a
// pointer to pending. After construction, a null video.ctx in a working stream means sound only.
struct SimTsLive::Impl {
  bool ok = false;
  std::string error;
  AVFormatContext* fmt = nullptr;
  Encoder video, audio;
  std::unique_ptr<SimTsPicture> picture;
  std::vector<uint8_t> pending;  // muxed bytes not yet handed out
  int64_t frames = 0;            // next picture (pts in 1/kFps)
  int64_t samples = 0;           // next sound frame (pts in 1/kRate)
  double tone = 440;

  ~Impl() {
    if (fmt) {
      // pb was allocated here with a custom writer, so freeing the format context would not
      // release it or its buffer.
      if (fmt->pb) {
        av_freep(&fmt->pb->buffer);
        avio_context_free(&fmt->pb);
      }
      avformat_free_context(fmt);
    }
  }
  // Keeps the first message, since later failures tend to follow from it. It returns false so that
  // callers can return its result directly.
  bool Fail(const char* what) {
    ok = false;
    if (error.empty()) error = what;
    return false;
  }
  bool OpenVideo();
  bool OpenAudio();
  // Sends frame (null: drain) and muxes every packet it gives.
  bool Encode(Encoder& e, AVFrame* frame);
  bool EncodePicture(int64_t timeOfDayMs);
  bool EncodeSound();
};

bool SimTsLive::Impl::OpenVideo() {
  const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!c || !(video.ctx = avcodec_alloc_context3(c))) return Fail("no MPEG-2 video encoder");
  video.ctx->width = kSimTsWidth;
  video.ctx->height = kSimTsHeight;
  video.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  video.ctx->time_base = {1, kFps};
  video.ctx->framerate = {kFps, 1};
  video.ctx->gop_size = 5;  // a key picture every third of a second: a quick first picture
  video.ctx->max_b_frames = 0;
  video.ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;  // each picture shows as soon as it is decoded
  video.ctx->bit_rate = 300000;
  video.stream = avformat_new_stream(fmt, nullptr);
  video.frame = av_frame_alloc();
  if (!video.stream || !video.frame || avcodec_open2(video.ctx, c, nullptr) < 0 ||
      avcodec_parameters_from_context(video.stream->codecpar, video.ctx) < 0)
    return Fail("the video encoder does not open");
  video.stream->time_base = video.ctx->time_base;
  video.frame->format = AV_PIX_FMT_YUV420P;
  video.frame->width = kSimTsWidth;
  video.frame->height = kSimTsHeight;
  if (av_frame_get_buffer(video.frame, 0) < 0) return Fail("no memory for a picture");
  return true;
}

bool SimTsLive::Impl::OpenAudio() {
  const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_MP2);
  if (!c || !(audio.ctx = avcodec_alloc_context3(c))) return Fail("no MP2 encoder");
  audio.ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  audio.ctx->sample_rate = kRate;
  av_channel_layout_default(&audio.ctx->ch_layout, 2);
  audio.ctx->bit_rate = 128000;
  audio.ctx->time_base = {1, kRate};
  audio.stream = avformat_new_stream(fmt, nullptr);
  audio.frame = av_frame_alloc();
  if (!audio.stream || !audio.frame || avcodec_open2(audio.ctx, c, nullptr) < 0 ||
      avcodec_parameters_from_context(audio.stream->codecpar, audio.ctx) < 0)
    return Fail("the sound encoder does not open");
  audio.stream->time_base = audio.ctx->time_base;
  audio.frame->format = AV_SAMPLE_FMT_S16;
  audio.frame->sample_rate = kRate;
  // Known only once the encoder is open. MP2 takes 1152 samples a frame, 24 ms at 48000 a second.
  audio.frame->nb_samples = audio.ctx->frame_size;
  if (av_channel_layout_copy(&audio.frame->ch_layout, &audio.ctx->ch_layout) < 0 ||
      av_frame_get_buffer(audio.frame, 0) < 0)
    return Fail("no memory for sound");
  return true;
}

bool SimTsLive::Impl::Encode(Encoder& e, AVFrame* frame) {
  if (avcodec_send_frame(e.ctx, frame) < 0) return Fail("the encoder refused a frame");
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return Fail("no memory for a packet");
  int rc;
  while ((rc = avcodec_receive_packet(e.ctx, pkt)) == 0) {
    av_packet_rescale_ts(pkt, e.ctx->time_base, e.stream->time_base);
    // The stream's clock starts a second in: the video encoder's first
    // decoding time lies before its first picture.
    const int64_t start = av_rescale_q(1, {1, 1}, e.stream->time_base);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += start;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += start;
    pkt->stream_index = e.stream->index;
    // Frames come in the order they fall due: no interleaving queue.
    if (av_write_frame(fmt, pkt) < 0) Fail("the muxer refused a packet");
    // av_write_frame leaves the packet with its caller, so it is released here before the next one
    // is received.
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  // Also false when a write failed inside the loop, because Fail clears ok.
  return ok;
}

bool SimTsLive::Impl::EncodePicture(int64_t timeOfDayMs) {
  if (av_frame_make_writable(video.frame) < 0) return Fail("no memory for a picture");
  picture->Draw(frames, timeOfDayMs, video.frame->data, video.frame->linesize);
  // Draw above must see this picture's number, so the counter moves on only here.
  video.frame->pts = frames++;
  return Encode(video, video.frame);
}

bool SimTsLive::Impl::EncodeSound() {
  if (av_frame_make_writable(audio.frame) < 0) return Fail("no memory for sound");
  auto* s = reinterpret_cast<int16_t*>(audio.frame->data[0]);
  for (int i = 0; i < audio.frame->nb_samples; i++) {
    const double t = (double)((samples + i) % kRate) / kRate;  // whole periods a second: no drift
    s[2 * i] = s[2 * i + 1] = (int16_t)(3000 * std::sin(2 * M_PI * tone * t));
  }
  audio.frame->pts = samples;
  samples += audio.frame->nb_samples;
  return Encode(audio, audio.frame);
}

SimTsLive::SimTsLive(const std::string& label, bool radio) : impl_(new Impl) {
  Impl& m = *impl_;
  m.ok = true;
  if (avformat_alloc_output_context2(&m.fmt, nullptr, "mpegts", nullptr) < 0) {
    m.fmt = nullptr;
    m.Fail("no MPEG-TS muxer");
    return;
  }
  const uint32_t colour = sim_ts_clip_colour(label);
  m.tone = 220.0 + colour % 440;  // whole hertz: each service sounds its own
  // On failure OpenVideo has already cleared ok, so picture is left null and the sound encoder is
  // not tried.
  if (!radio && m.OpenVideo()) m.picture = std::make_unique<SimTsPicture>(wide_label(label), colour);
  if (m.ok) m.OpenAudio();
  if (!m.ok) return;
  constexpr int kIoSize = 188 * 64;
  auto* buf = static_cast<uint8_t*>(av_malloc(kIoSize));
  // The 1 makes the context writable. Its buffer holds 64 whole packets, and gather receives
  // &m.pending as its opaque pointer.
  m.fmt->pb = buf ? avio_alloc_context(buf, kIoSize, 1, &m.pending, nullptr, gather, nullptr) : nullptr;
  if (!m.fmt->pb) {
    // No output context took the buffer over, so it is still ours to free.
    av_free(buf);
    m.Fail("no memory for the muxer");
    return;
  }
  AVDictionary* opts = nullptr;
  // Each sound frame in a packet of its own, as soon as it is encoded.
  av_dict_set(&opts, "pes_payload_size", "0", 0);
  // Each picture's packet says its length, so a reader hands it on whole
  // without waiting for the next one.
  av_dict_set(&opts, "omit_video_pes_length", "0", 0);
  // Both streams must exist by now. The header's bytes wait in pb or pending and go out with the
  // first ProduceUntil.
  if (avformat_write_header(m.fmt, &opts) < 0) m.Fail("the muxer does not start");
  av_dict_free(&opts);
}

SimTsLive::~SimTsLive() = default;

bool SimTsLive::ok() const { return impl_->ok; }
const std::string& SimTsLive::error() const { return impl_->error; }

void SimTsLive::ProduceUntil(uint64_t mediaMs, int64_t timeOfDayAtZeroMs, std::vector<uint8_t>* out) {
  Impl& m = *impl_;
  if (!m.ok) return;
  // SkipTo only moves forward, so a regular reader loses nothing. If picture 30 is next and
  // mediaMs is 5000, it moves to picture 45, due at 3000 ms.
  if (mediaMs > kBacklogMs) SkipTo(mediaMs - kBacklogMs);
  const int64_t due = (int64_t)mediaMs;
  while (m.ok) {
    // Multiplying out avoids rounding the due time. Picture 1 falls due at 66.7 ms: at 66 the test
    // is 1000 <= 990, at 67 it is 1000 <= 1005.
    const bool picture = m.video.ctx && m.frames * 1000 <= due * kFps;
    const bool sound = m.samples * 1000 <= due * kRate;
    if (!picture && !sound) break;
    // The earlier of the two first.
    if (picture && (!sound || m.frames * kRate <= m.samples * kFps))
      m.EncodePicture(timeOfDayAtZeroMs + m.frames * 1000 / kFps);
    else
      m.EncodeSound();
  }
  // Pushes what pb still buffers through gather; otherwise the last packets would wait for a later
  // call.
  avio_flush(m.fmt->pb);
  out->insert(out->end(), m.pending.begin(), m.pending.end());
  m.pending.clear();
}

void SimTsLive::SkipTo(uint64_t mediaMs) {
  Impl& m = *impl_;
  const int64_t ms = (int64_t)mediaMs;
  // Rounds up to the first frame not due before ms. At 100 ms this gives (1500 + 999) / 1000 = 2,
  // so picture 1 at 66.7 ms is left out and picture 2 at 133.3 ms is next.
  m.frames = std::max(m.frames, (ms * kFps + 999) / 1000);
  m.samples = std::max(m.samples, (ms * kRate + 999) / 1000);
}

void SimTsLive::Finish(std::vector<uint8_t>* out) {
  Impl& m = *impl_;
  if (!m.ok) return;
  if (m.video.ctx) m.Encode(m.video, nullptr);
  m.Encode(m.audio, nullptr);
  if (m.ok && av_write_trailer(m.fmt) < 0) m.Fail("the muxer does not end");
  avio_flush(m.fmt->pb);
  out->insert(out->end(), m.pending.begin(), m.pending.end());
  m.pending.clear();
  // Later calls to ProduceUntil or Finish return at once. error stays empty after a good ending,
  // so it, and not ok(), tells success from failure from here on.
  m.ok = false;  // nothing more comes
}

SimTsClip sim_ts_make_clip(const std::string& label, bool radio, int seconds, std::string* error) {
  SimTsClip clip;
  SimTsLive live(label, radio);
  if (live.ok() && seconds > 0) {
    // Small steps keep the backlog limit out of play: a single call for 10 seconds would drop the
    // first 8.
    for (uint64_t ms = 0; ms < (uint64_t)seconds * 1000; ms += 100) live.ProduceUntil(ms, 0, &clip.bytes);
    // Stops 1 ms short because a frame due exactly at the end belongs to the next second. One
    // second thus holds pictures 0 to 14, and picture 15, due at 1000 ms, stays out.
    live.ProduceUntil((uint64_t)seconds * 1000 - 1, 0, &clip.bytes);
    live.Finish(&clip.bytes);
  }
  // A seconds value of zero or less also ends here with no bytes, which keeps the division below
  // from a zero divisor.
  if (!live.error().empty() || clip.bytes.size() < 188) {
    if (error) *error = live.error().empty() ? "the clip could not be encoded" : live.error();
    return SimTsClip{};
  }
  clip.bytes.resize(clip.bytes.size() - clip.bytes.size() % 188);
  clip.bytesPerSecond = (int)(clip.bytes.size() / (size_t)seconds);
  return clip;
}
