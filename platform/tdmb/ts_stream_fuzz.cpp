// Broadcast bytes of any kind through the demultiplexer's core.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ts_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  nxd::TsStreamCallbacks cb;
  cb.read = [&](uint8_t* buf, int n) {
    // Small reads, as the ring hands them out.
    size_t take = std::min(size - at, std::min((size_t)n, (size_t)1000));
    memcpy(buf, data + at, take);
    at += take;
    return (int)take;
  };
  cb.stop = [] { return false; };
  cb.flush = [] { return false; };
  cb.opened = [](int) {};
  cb.picture = [](AVFrame*) {};
  cb.sound = [](AVFrame*) {};
  nxd::ts_stream_play(cb);
  return 0;
}
