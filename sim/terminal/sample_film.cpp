// The sample film: each picture is drawn with GDI into a 32-bit canvas (a
// night sky with the moon and a title, a road whose lane marks run to the
// left under a taxi), turned into YUV 4:2:0 with libswscale and encoded with
// libavcodec's MPEG-4 part 2 encoder; a low hum is encoded as MPEG audio
// layer II. The AVI muxer writes to the file itself so that it can go back
// and fill in the header sizes and the index.
#include "sample_film.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "pl_platform.h"
#include "term_draw.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

namespace term {
namespace {

constexpr int kW = kSampleFilmWidth, kH = kSampleFilmHeight, kSkyBottom = kH * 3 / 5;
constexpr int kRate = 44100;

// SAMI captions of one language (class KRCC): a white line from 0.5 s, then
// a coloured one from 3 s that stays to the end.
const wchar_t kCaptions[] =
    L"<SAMI>\r\n<HEAD>\r\n<TITLE>밤길 주행</TITLE>\r\n"
    L"<STYLE TYPE=\"text/css\">\r\n<!--\r\n"
    L"P { text-align:center; font-size:20pt; color:white; }\r\n"
    L".KRCC { Name:Korean; lang:ko-KR; SAMIType:CC; }\r\n-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n"
    L"<SYNC Start=500><P Class=KRCC>밤길을 달리는 택시\r\n"
    L"<SYNC Start=3000><P Class=KRCC><font color=\"#80D8FF\">자막 시험: 안녕히 가세요</font>\r\n"
    L"</BODY>\r\n</SAMI>\r\n";

// Picture n of the film.
void DrawPicture(HDC dc, int n) {
  fill_box(dc, 0, 0, kW, kSkyBottom, kSampleFilmSky);
  fill_box(dc, 250, 24, 280, 54, 0xFFF59D);  // the moon
  draw_label(dc, L"NIGHT DRIVE", RECT{8, 6, 170, 36}, 20, colour_ref(0xC5CAE9), DT_LEFT);
  fill_box(dc, 0, kSkyBottom, kW, kH, 0x455A64);
  for (int x = -((n * 8) % 60); x < kW; x += 60) fill_box(dc, x, 206, x + 30, 214, 0xFFB300);
  fill_box(dc, 40, 160, 130, 190, 0xE53935);  // the taxi, its roof sign and wheels
  fill_box(dc, 75, 150, 95, 160, 0xFFEE58);
  fill_box(dc, 50, 188, 68, 200, 0x212121);
  fill_box(dc, 102, 188, 120, 200, 0x212121);
}

struct Encoder {
  AVCodecContext* ctx = nullptr;
  AVStream* stream = nullptr;
  ~Encoder() { avcodec_free_context(&ctx); }
  bool Open(AVFormatContext* fmt, const AVCodec* codec) {
    stream = avformat_new_stream(fmt, nullptr);
    if (!stream || avcodec_open2(ctx, codec, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, ctx) < 0)
      return false;
    stream->time_base = ctx->time_base;
    return true;
  }
  // Sends frame (null: drain) and writes every packet it gives.
  bool Put(AVFormatContext* fmt, AVFrame* frame) {
    if (avcodec_send_frame(ctx, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    bool ok = pkt != nullptr;
    while (ok && avcodec_receive_packet(ctx, pkt) == 0) {
      av_packet_rescale_ts(pkt, ctx->time_base, stream->time_base);
      pkt->stream_index = stream->index;
      ok = av_interleaved_write_frame(fmt, pkt) >= 0;
    }
    av_packet_free(&pkt);
    return ok;
  }
};

// Encodes the film into the file at host.
bool EncodeFilm(const std::string& host) {
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "avi", host.c_str()) < 0) return false;
  Encoder video, audio;
  const AVCodec *vc = avcodec_find_encoder(AV_CODEC_ID_MPEG4), *ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
  if (vc) video.ctx = avcodec_alloc_context3(vc);
  if (ac) audio.ctx = avcodec_alloc_context3(ac);
  bool ok = video.ctx && audio.ctx;
  if (ok) {
    video.ctx->width = kW;
    video.ctx->height = kH;
    video.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    video.ctx->time_base = {1, kSampleFilmFps};
    video.ctx->framerate = {kSampleFilmFps, 1};
    video.ctx->gop_size = kSampleFilmFps;
    video.ctx->max_b_frames = 0;
    video.ctx->bit_rate = 200000;
    video.ctx->codec_tag = MKTAG('X', 'V', 'I', 'D');
    ok = video.Open(fmt, vc);  // stream 0: the pictures ("00dc")
  }
  if (ok) {
    audio.ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    audio.ctx->sample_rate = kRate;
    av_channel_layout_default(&audio.ctx->ch_layout, 1);
    audio.ctx->bit_rate = 64000;
    audio.ctx->time_base = {1, kRate};
    ok = audio.Open(fmt, ac);  // stream 1: the sound ("01wb")
  }
  if (ok) ok = avio_open(&fmt->pb, host.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;

  AVFrame *picture = av_frame_alloc(), *sound = av_frame_alloc();
  DibCanvas canvas(kW, kH);
  SwsContext* sws =
      sws_getContext(kW, kH, AV_PIX_FMT_BGR0, kW, kH, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  ok = ok && picture && sound && canvas.ok() && sws;
  if (ok) {
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kW;
    picture->height = kH;
    sound->format = AV_SAMPLE_FMT_S16;
    sound->sample_rate = kRate;
    sound->nb_samples = audio.ctx->frame_size;
    ok = av_channel_layout_copy(&sound->ch_layout, &audio.ctx->ch_layout) >= 0 &&
         av_frame_get_buffer(picture, 0) >= 0 && av_frame_get_buffer(sound, 0) >= 0;
  }
  // Pictures and sound in time order, so that the muxer interleaves them closely.
  int64_t samples = 0;
  for (int n = 0; ok && n < kSampleFilmSeconds * kSampleFilmFps; ++n) {
    DrawPicture(canvas.dc(), n);
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(canvas.bits())};
    const int srcStride[1] = {kW * 4};
    ok = av_frame_make_writable(picture) >= 0 &&
         sws_scale(sws, src, srcStride, 0, kH, picture->data, picture->linesize) == kH;
    picture->pts = n;
    ok = ok && video.Put(fmt, picture);
    while (ok && samples * kSampleFilmFps < static_cast<int64_t>(n + 1) * kRate) {
      ok = av_frame_make_writable(sound) >= 0;
      auto* s = reinterpret_cast<int16_t*>(sound->data[0]);
      for (int i = 0; i < sound->nb_samples; ++i)  // a soft 110 Hz hum
        s[i] = static_cast<int16_t>(1500 * std::sin(2 * M_PI * 110.0 * static_cast<double>(samples + i) / kRate));
      sound->pts = samples;
      samples += sound->nb_samples;
      ok = ok && audio.Put(fmt, sound);
    }
  }
  ok = ok && video.Put(fmt, nullptr) && audio.Put(fmt, nullptr) && av_write_trailer(fmt) >= 0;
  sws_freeContext(sws);
  av_frame_free(&picture);
  av_frame_free(&sound);
  if (fmt->pb && avio_closep(&fmt->pb) < 0) ok = false;
  avformat_free_context(fmt);
  return ok;
}

// The captions in the device's code page, as the SAMI reader expects them.
bool WriteCaptions(const std::string& host) {
  int n = WideCharToMultiByte(949, 0, kCaptions, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return false;
  std::vector<char> bytes(static_cast<size_t>(n));
  if (WideCharToMultiByte(949, 0, kCaptions, -1, bytes.data(), n, nullptr, nullptr) != n) return false;
  FILE* f = std::fopen(host.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size() - 1, f) == bytes.size() - 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool sample_write_film(const std::wstring& ceStem, std::string* err) {
  std::string avi, smi;
  if (!pl_map_path((ceStem + L".avi").c_str(), &avi) || !pl_map_path((ceStem + L".smi").c_str(), &smi)) {
    *err = "cannot place the sample film";
    return false;
  }
  if (!EncodeFilm(avi)) {
    std::remove(avi.c_str());
    *err = "cannot encode the sample film " + avi + " (libavcodec's MPEG-4 and MP2 encoders are needed)";
    return false;
  }
  if (!WriteCaptions(smi)) {
    *err = "cannot write the sample film's captions " + smi;
    return false;
  }
  return true;
}

}  // namespace term

// The module's one entry point (sample_film_load.cpp finds it by name): C
// linkage and plain types, so that the tool and the module share no C++
// object across the boundary. False with the reason in err (cut to errSize).
extern "C" __attribute__((visibility("default"))) bool term_sample_write_film(const wchar_t* ceStem, char* err,
                                                                              size_t errSize) {
  std::string why;
  if (term::sample_write_film(ceStem, &why)) return true;
  std::snprintf(err, errSize, "%s", why.c_str());
  return false;
}
