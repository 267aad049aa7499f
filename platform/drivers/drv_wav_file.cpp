// PCM WAV files: the header checked against itself.
#include "drv_wav_file.h"

#include <cstdint>
#include <cstring>

namespace drv {

namespace {

// Walks the chunks of a RIFF file held in memory, takes its format and sample data, and accepts
// them only if the format's fields agree with one another. That agreement ties the byte rate to
// the sample rate, so the play time worked out from it can be relied on.
uint32_t le32(const char* p) {
  return static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8 | static_cast<uint8_t>(p[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}

bool format_agrees(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM || (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)) return false;
  if (f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec < kWavMinRate || f.nSamplesPerSec > kWavMaxRate)
    return false;
  DWORD block = f.nChannels * f.wBitsPerSample / 8;
  return f.nBlockAlign == block && f.nAvgBytesPerSec == f.nSamplesPerSec * block;
}

}  // namespace

bool wav_parse(const std::string& all, WavFile* out) {
  if (all.size() < 12 || all.compare(0, 4, "RIFF") != 0 || all.compare(8, 4, "WAVE") != 0) return false;
  bool haveFormat = false, haveData = false;
  for (size_t off = 12; off + 8 <= all.size();) {
    uint32_t len = le32(all.data() + off + 4);
    size_t body = off + 8;
    // The loop condition keeps body within the file, so this subtraction cannot wrap.
    if (len > all.size() - body) len = static_cast<uint32_t>(all.size() - body);
    if (all.compare(off, 4, "fmt ") == 0 && len >= 16) {
      std::memcpy(&out->format, all.data() + body, 16);
      haveFormat = true;
    } else if (all.compare(off, 4, "data") == 0) {
      out->data = all.substr(body, len);
      haveData = true;
    }
    // Chunks are padded to an even length: 5 bytes at body 20 put the next header at 26.
    off = body + len + (len & 1);
  }
  return haveFormat && haveData && format_agrees(out->format);
}

DWORD wav_play_ms(const WavFile& wav) {
  if (!wav.format.nAvgBytesPerSec) return 0;
  // 1000ULL makes the product 64 bits wide, so large files do not overflow it.
  return static_cast<DWORD>(1000ULL * wav.data.size() / wav.format.nAvgBytesPerSec);
}

}  // namespace drv
