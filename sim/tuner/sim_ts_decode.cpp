/*
 * Demuxes and decodes a transport stream straight from a byte vector. libavformat pulls its input
 * through Memory::Read, packets of the chosen video stream go to the decoder, and take passes each
 * finished frame to the callback. A false from the callback ends both the reading and the final
 * drain.
 */
#include "sim_ts_decode.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// A read position over the caller's vector, which is borrowed and must outlive the decoding.
struct Memory {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  static int Read(void* o, uint8_t* buf, int size) {
    auto* m = static_cast<Memory*>(o);
    const size_t n = std::min((size_t)size, m->bytes->size() - m->at);
    if (n == 0) return AVERROR_EOF;
    memcpy(buf, m->bytes->data() + m->at, n);
    m->at += n;
    return (int)n;
  }
};

// Hands on what the decoder gives; false once picture wants no more.
bool take(AVCodecContext* ctx, AVFrame* frame, const std::function<bool(const AVFrame*)>& picture) {
  while (avcodec_receive_frame(ctx, frame) == 0)
    if (!picture(frame)) return false;
  return true;
}

}  // namespace

bool sim_ts_decode_pictures(const std::vector<uint8_t>& ts, const std::function<bool(const AVFrame*)>& picture) {
  constexpr int kIoSize = 16384;
  Memory m{&ts};
  // The buffer comes from av_malloc because libavformat may replace it while probing. The cleanup
  // therefore frees io->buffer, not the pointer allocated here.
  AVIOContext* io = avio_alloc_context((uint8_t*)av_malloc(kIoSize), kIoSize, 0, &m, Memory::Read, nullptr, nullptr);
  AVFormatContext* fmt = avformat_alloc_context();
  fmt->pb = io;
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  fmt->probesize = 64 * 1024;
  fmt->max_analyze_duration = 400000;
  bool decodable = false;
  // A failed open frees fmt itself, so only io is left to clean up on that path.
  if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr) == 0) {
    avformat_find_stream_info(fmt, nullptr);
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = v >= 0 ? avcodec_find_decoder(fmt->streams[v]->codecpar->codec_id) : nullptr;
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    decodable = ctx && avcodec_parameters_to_context(ctx, fmt->streams[v]->codecpar) >= 0 &&
                avcodec_open2(ctx, codec, nullptr) >= 0;
    if (decodable) {
      AVPacket* pkt = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      bool more = true;
      while (more && av_read_frame(fmt, pkt) >= 0) {
        // A packet the decoder refuses is passed over and reading goes on.
        if (pkt->stream_index == v && avcodec_send_packet(ctx, pkt) >= 0) more = take(ctx, frame, picture);
        av_packet_unref(pkt);
      }
      // The pictures the decoder still holds.
      if (more && avcodec_send_packet(ctx, nullptr) >= 0) take(ctx, frame, picture);
      av_frame_free(&frame);
      av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
  // True means that the decoder opened, even if no picture came out or the callback stopped early.
  return decodable;
}
