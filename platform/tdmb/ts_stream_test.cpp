// The demultiplexer's core on broadcasts whose pictures are larger than the
// terminal decodes: no such picture is decoded or handed on, and the memory
// the stream takes stays bounded.
#include "ts_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "media_decoder.h"
#include "media_memory_testing.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TsStream, PicturesOverTheLimitAreNeverDecoded) {
  struct {
    const char* file;
    bool videoOpens;  // the stream's first pictures are within the limit
  } cases[] = {
      {"oversized.ts", false},
      {"grows.ts", true},
      {"grows_mpeg4.ts", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = read_all(std::string(OVERSIZED_FIXTURES) + "/" + c.file);
    long before = media_test::resident_mb("VmRSS:");
    media_test::reset_peak_memory();
    size_t at = 0;
    int opened = -1, pictures = 0, oversized = 0;
    nxd::TsStreamCallbacks cb;
    cb.read = [&](uint8_t* buf, int n) {
      size_t take = std::min(bytes.size() - at, static_cast<size_t>(n));
      memcpy(buf, bytes.data() + at, take);
      at += take;
      return static_cast<int>(take);
    };
    cb.stop = [] { return false; };
    cb.flush = [] { return false; };
    cb.opened = [&](int streams) { opened = streams; };
    cb.picture = [&](AVFrame* f) {
      pictures++;
      if (!plm::picture_fits(f->width, f->height)) oversized++;
    };
    cb.sound = [](AVFrame*) {};
    EXPECT_TRUE(nxd::ts_stream_play(cb));
    EXPECT_EQ(c.videoOpens, (opened & 2) != 0);
    EXPECT_EQ(0, oversized);
    // The small start is shown; nothing after the size grew.
    EXPECT_EQ(c.videoOpens, pictures > 0) << pictures;
    // Under the sanitizers freed memory is held back a while, so the bound is
    // loose; unbounded, these streams take hundreds of megabytes.
    EXPECT_LT(media_test::resident_mb("VmHWM:") - before, 150);
  }
}

}  // namespace
