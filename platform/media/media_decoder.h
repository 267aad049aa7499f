// One stream's decoder on libavcodec: packets in, decoded frames out. Used
// by the file source and by outside filters that demultiplex by themselves.
#pragma once

#include <cstdint>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct AVFormatContext;

namespace plm {

// The largest picture the media graph and the TV path decode, in pixels
// (1280 x 720, or any other shape of as many pixels). The screen is 800 x
// 480: a larger picture would only be scaled down, and a file or broadcast
// that claims more is refused rather than let it take memory without end.
inline constexpr int64_t kMaxPicturePixels = 1280 * 720;

// True when a picture of width x height is within kMaxPicturePixels (and
// neither side is 0 or less).
bool picture_fits(int width, int height);

// The pixels libavcodec may allocate for one picture within the limit
// (its own limit, max_pixels): kMaxPicturePixels and room for the rounding
// of the picture's sides to libavcodec's alignment.
int64_t decoder_pixel_allowance();

// avformat_find_stream_info with every stream's probing decoder held to
// kMaxPicturePixels, so that looking at a file never decodes a larger
// picture. A video stream whose size the probe could not learn keeps the
// size its container stated.
int find_stream_info(AVFormatContext* fmt);

class Decoder {
 public:
  Decoder() = default;
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Opens a decoder for the stream's parameters; false (and one log line
  // naming the codec) when libavcodec has none or it cannot start, or when
  // the stream states a picture larger than kMaxPicturePixels.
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
  // True once a picture over kMaxPicturePixels closed the decoder.
  bool Oversized() const { return oversized_; }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVRational timeBase_{1, 1};
  int errors_ = 0;
  bool oversized_ = false;
  bool sized_ = false;  // a picture size was seen (libavcodec forgets it when a new one is refused)

  // After a failed packet or on a decoded frame: when the picture is over
  // the limit, logs one line, closes the decoder and answers true.
  bool CloseIfOversized(int width, int height);
  void Close();
};

}  // namespace plm
