// Fuzz target: the PNG decoder, on whole files as the image loader reads them.
#include <cstdint>

#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzDecoder(gdi::ImageFormat::Png, data, size);
}
