// One stream's decoder on libavcodec: packets in, decoded frames out. Used
// by the file source and by outside filters that demultiplex by themselves.
#pragma once

#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace plm {

class Decoder {
 public:
  Decoder() = default;
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Opens a decoder for the stream's parameters; false (and one log line
  // naming the codec) when libavcodec has none or it cannot start.
  bool Open(const AVCodecParameters* par, AVRational timeBase);
  bool IsOpen() const { return ctx_ != nullptr; }
  const AVCodecContext* Context() const { return ctx_; }
  // Decodes one packet (nullptr: drain what the decoder holds) and hands
  // each decoded frame to take, which may keep it with av_frame_ref. Damaged
  // data is skipped: the result is the number of frames decoded, or -1 when
  // the decoder failed for good.
  int Decode(const AVPacket* packet, const std::function<void(AVFrame*)>& take);
  // Forgets buffered data (after a seek).
  void Flush();
  // Frames' time base (the stream's).
  AVRational TimeBase() const { return timeBase_; }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVRational timeBase_{1, 1};
  int errors_ = 0;
};

}  // namespace plm
