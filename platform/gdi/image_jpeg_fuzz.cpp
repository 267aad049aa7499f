// Fuzz target: the JPEG decoder, on whole files as the image loader reads
// them: the header alone, the whole picture, a decode scaled to fit, and a
// drawing straight into a surface.
#include <cstdint>

#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzDecoder(gdi::ImageFormat::Jpeg, data, size);
}
