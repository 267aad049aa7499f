// The GPS receiver's live change line (run/gps.ctl, written by another
// program): parsed, and for a fix or no fix turned into NMEA text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drv_gps_live.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  drv::GpsLiveChange c = drv::gps_live_parse(line);
  std::string text = drv::gps_live_epoch_text(c, 1798000000);
  if ((c.mode == drv::GpsLiveChange::Mode::kFix || c.mode == drv::GpsLiveChange::Mode::kNoFix) && text.empty())
    __builtin_trap();
  return 0;
}
