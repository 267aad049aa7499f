// The demultiplexer's core: a transport stream read through a callback,
// demultiplexed by libavformat's MPEG-TS reader and decoded by libavcodec.
// Bytes from the broadcast are outside input: whatever they hold, the core
// returns (at the end of the bytes or when asked to stop) without harm.
#pragma once

#include <cstdint>
#include <functional>

struct AVFrame;

namespace nxd {

struct TsStreamCallbacks {
  std::function<int(uint8_t* buf, int size)> read;  // bytes read; 0 ends the stream
  std::function<bool()> stop;                       // asked between packets
  std::function<bool()> flush;                      // true: forget what the decoders hold
  std::function<void(int streams)> opened;          // bit 0 sound, bit 1 video decodable
  std::function<void(AVFrame*)> picture, sound;     // each decoded frame
};

// Plays the stream until read ends it or stop says so. False when not even
// the stream's tables could be read.
bool ts_stream_play(const TsStreamCallbacks& cb);

}  // namespace nxd
