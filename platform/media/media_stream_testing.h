// Test helper: bytes read through a custom I/O context that cannot seek,
// as a broadcast filter reads its ring or a program reads a pipe.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace media_test {

// The bytes, and the I/O context over them (made by Open).
struct MemoryStream {
  std::string bytes;
  size_t pos = 0;
  AVIOContext* io = nullptr;
  explicit MemoryStream(std::string b) : bytes(std::move(b)) {}
  ~MemoryStream() {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  // A format context reading the bytes, its streams found; null on failure.
  // The caller hands it to a player (which closes it) or closes it.
  AVFormatContext* Open() {
    const int kBuf = 4096;
    io = avio_alloc_context(static_cast<unsigned char*>(av_malloc(kBuf)), kBuf, 0, this, &Read, nullptr, nullptr);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    if (avformat_open_input(&fmt, nullptr, nullptr, nullptr) != 0) return nullptr;
    if (avformat_find_stream_info(fmt, nullptr) < 0) avformat_close_input(&fmt);
    return fmt;
  }
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* m = static_cast<MemoryStream*>(opaque);
    if (m->pos >= m->bytes.size()) return AVERROR_EOF;
    int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(size), m->bytes.size() - m->pos));
    memcpy(buf, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += static_cast<size_t>(n);
    return n;
  }
};

}  // namespace media_test
