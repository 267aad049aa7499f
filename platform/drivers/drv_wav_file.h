// A PCM WAV file as PlaySound and the wave input's configured source read
// it. Its bytes come from outside (any file on the device): the header is
// believed only where it agrees with itself.
#pragma once

#include <string>

#include "pl_wave.h"

namespace drv {

// Sample rates a file may state; outside them it is refused as not a
// sound the terminal plays.
constexpr DWORD kWavMinRate = 8000;
constexpr DWORD kWavMaxRate = 96000;

// A PCM WAV file: its format and sample data.
struct WavFile {
  WAVEFORMATEX format{};
  std::string data;
};

// Reads a RIFF WAVE file's "fmt " and "data" chunks from its bytes. False
// unless the format is PCM of 8 or 16 bits, 1 or 2 channels, a rate within
// kWavMinRate..kWavMaxRate, and its block size and byte rate are the ones
// those give (a header lying about its rate would make a play last for
// hours). Chunk lengths past the end are cut at the end.
bool wav_parse(const std::string& bytes, WavFile* out);

// How long the file's sample data plays, in milliseconds.
DWORD wav_play_ms(const WavFile& wav);

}  // namespace drv
