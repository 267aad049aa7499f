// A WAV file's bytes as PlaySound reads them: whatever the header says, a
// file that is accepted never plays longer than its bytes last at the
// slowest rate the terminal takes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drv_wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  drv::WavFile wav;
  if (!drv::wav_parse(std::string(reinterpret_cast<const char*>(data), size), &wav)) return 0;
  if (wav.data.size() > size || drv::wav_play_ms(wav) > 1000ULL * wav.data.size() / drv::kWavMinRate) __builtin_trap();
  return 0;
}
