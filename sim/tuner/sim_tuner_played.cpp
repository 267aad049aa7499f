/*
 * Stores the progress record as text lines of a word and a number; reading takes them in any order
 * and leaves defaults for missing ones.
 */
#include "sim_tuner_played.h"

#include <pl_platform.h>
#include <pl_replace.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string PlayedPath() { return pl_run_dir() + "/tuner.played"; }

}  // namespace

SimTunerPlayed sim_tuner_played_read() {
  SimTunerPlayed played;
  std::ifstream f(PlayedPath());
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string word;
    long long n = 0;
    // A line with no number or a negative one is skipped: "tpeg_sent -1" leaves the count at 0.
    if (!(in >> word >> n) || n < 0) continue;
    if (word == "start") {
      // Counts without a valid start line leave found false.
      played.found = true;
      played.startMs = (uint64_t)n;
    }
    if (word == "tune_fail_used") played.tuneFailsUsed = (int)n;
    if (word == "tpeg_sent") played.tpegUnitsSent = (int)n;
  }
  return played;
}

void sim_tuner_played_write(const SimTunerPlayed& played) {
  std::ostringstream text;
  text << "start " << played.startMs << "\ntune_fail_used " << played.tuneFailsUsed << "\ntpeg_sent "
       << played.tpegUnitsSent << "\n";
  pl_replace_file(PlayedPath(), text.str());
}
