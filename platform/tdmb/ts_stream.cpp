/*
 * Plays an MPEG-TS stream that arrives through the caller's read callback. libavformat pulls bytes
 * through read_packet, finds the tables, and at most one video and one audio stream each get a
 * decoder. The caller first learns which decoders opened, then a loop on the calling thread asks
 * stop, asks flush, reads one packet and decodes it into the picture or sound callback. The
 * callbacks must outlive the call, as the I/O context holds a pointer to cb.read.
 */
#include "ts_stream.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "media_decoder.h"
#include "media_log.h"

namespace nxd {

namespace {
// libavformat wants an error code, not 0, at the end, so zero and negative counts both become
// AVERROR_EOF.
int read_packet(void* opaque, uint8_t* buf, int size) {
  int n = (*static_cast<const std::function<int(uint8_t*, int)>*>(opaque))(buf, size);
  return n > 0 ? n : AVERROR_EOF;
}
}  // namespace

bool ts_stream_play(const TsStreamCallbacks& cb) {
  constexpr int kIoSize = 16 * 1024;
  auto* ioBuf = static_cast<uint8_t*>(av_malloc(kIoSize));
  AVIOContext* io =
      ioBuf ? avio_alloc_context(ioBuf, kIoSize, 0, const_cast<std::function<int(uint8_t*, int)>*>(&cb.read),
                                 read_packet, nullptr, nullptr)
            : nullptr;
  AVFormatContext* fmt = io ? avformat_alloc_context() : nullptr;
  if (!fmt) {
    // Freeing an I/O context leaves its buffer alone, so the buffer goes first.
    if (io)
      av_freep(&io->buffer);
    else
      av_free(ioBuf);
    avio_context_free(&io);
    return false;
  }
  fmt->pb = io;
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  fmt->probesize = 32 * 1024;
  // A short look (microseconds) without a frame-rate estimate: the first
  // picture need not wait for more of the stream than its first frames.
  fmt->max_analyze_duration = 100000;
  fmt->fps_probe_size = 0;
  bool opened = false;
  if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr) < 0) {
    fmt = nullptr;  // freed by the failed open
  } else {
    opened = true;
    if (plm::find_stream_info(fmt) < 0) plm::media_log("nxtsdemux: the stream's tables are incomplete");
    int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    plm::Decoder vdec, adec;
    if (v >= 0) vdec.Open(fmt->streams[v]->codecpar, fmt->streams[v]->time_base);
    if (a >= 0) adec.Open(fmt->streams[a]->codecpar, fmt->streams[a]->time_base);
    cb.opened((adec.IsOpen() ? 1 : 0) | (vdec.IsOpen() ? 2 : 0));
    AVPacket* pkt = av_packet_alloc();
    while (pkt && !cb.stop()) {
      if (cb.flush()) {
        vdec.Flush();
        adec.Flush();
      }
      if (av_read_frame(fmt, pkt) < 0) break;
      if (pkt->stream_index == v && vdec.IsOpen())
        vdec.Decode(pkt, cb.picture);
      else if (pkt->stream_index == a && adec.IsOpen())
        adec.Decode(pkt, cb.sound);
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }
  // Freed through io, not ioBuf, because libavformat may have replaced the buffer while probing.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return opened;
}

}  // namespace nxd
