// Fuzz target: the region's channel file ("%s_channel%02d.ini"), read into
// the ensemble records. What was accepted must write back to a file that
// reads again into the same records (load, save, load).
#include <cstdint>
#include <cstring>
#include <vector>

#include "nxlib_channel_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memset(&g_nxdb, 0, sizeof(g_nxdb));
  nxlib_SetDefaultSettings();
  nxlib_SelectRegion(1);
  if (nxlib_DecodeChannelFile(data, size) == 0) return 0;
  std::vector<uint8_t> saved = nxlib_EncodeChannelFile();
  if (nxlib_DecodeChannelFile(saved.data(), saved.size()) == 0) __builtin_trap();
  if (nxlib_EncodeChannelFile() != saved) __builtin_trap();
  return 0;
}
