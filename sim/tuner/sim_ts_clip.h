// The pictures and sound a simulated T-DMB service broadcasts: a short clip
// drawn by the emulated terminal (a background of the service's own colour
// and a bar moving across it), encoded with libavcodec (MPEG-2 video, MP2
// sound) into an MPEG transport stream that loops without a seam in its
// packets (every clip starts with its tables and a key picture).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SimTsClip {
  std::vector<uint8_t> bytes;  // whole 188-byte transport packets
  int bytesPerSecond = 0;      // the pace at which the clip plays in real time
};

// The background colour (0x00RRGGBB) of the service named label; its moving
// bar runs along the bottom quarter of the picture.
uint32_t sim_ts_clip_colour(const std::string& label);

// A clip of `seconds` for the service named label; radio: sound only.
// Empty bytes (and one line in *error) when the encoders are missing.
SimTsClip sim_ts_make_clip(const std::string& label, bool radio, int seconds, std::string* error = nullptr);
