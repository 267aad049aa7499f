// Fuzz target: the region's channel file ("%s_channel%02d.ini"), read into
// the ensemble records. What was accepted must write back to a file that
// reads again into the same ensembles and services (load, save, load). The
// channel list may classify a data service differently the second time
// (its application word is rewritten from the provider found), so only
// what identifies each ensemble and service is compared.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "nxlib_channel_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memset(&g_nxdb, 0, sizeof(g_nxdb));
  nxlib_SetDefaultSettings();
  nxlib_SelectRegion(1);
  if (nxlib_DecodeChannelFile(data, size) == 0) return 0;
  std::vector<uint8_t> saved = nxlib_EncodeChannelFile();
  // No ensemble survived: the empty image, which the reader takes for no file.
  if (saved.size() == NX_CHANNEL_FILE_HEADER) return 0;
  auto first = std::make_unique<NxChannelDb>(g_nxdb);
  if (nxlib_DecodeChannelFile(saved.data(), saved.size()) != (int)(saved.size() - 36)) __builtin_trap();
  if (g_nxdb.channelCount != first->channelCount) __builtin_trap();
  int kept = 0;
  for (int e = 0; e < NX_MAX_ENSEMBLES; e++) {
    const EnsembleRecord& a = first->ensembles[e];
    if (!nxlib_IsValidEnsemble(a)) continue;
    const EnsembleRecord& b = g_nxdb.ensembles[kept++];
    if (a.frequency != b.frequency || a.serviceCount != b.serviceCount || a.rfScore != b.rfScore ||
        memcmp(a.label, b.label, sizeof a.label) != 0)
      __builtin_trap();
    for (int s = 0; s < a.serviceCount; s++)
      if (a.services[s].sid != b.services[s].sid ||
          memcmp(a.services[s].label, b.services[s].label, sizeof a.services[s].label) != 0)
        __builtin_trap();
  }
  return 0;
}
