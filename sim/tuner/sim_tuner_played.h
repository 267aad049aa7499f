// What the device's TV scenario did in this run of the terminal: when it
// started (terminal ms), the scenario's refused tunes used and its traffic
// units sent. Kept in <device root>/run/tuner.played, which the terminal's
// boot removes, so that a tuner made again in the same run (the player
// reloading its driver, or the player started again) goes on from there
// instead of playing the scenario again from its start.
#pragma once

#include <cstdint>

struct SimTunerPlayed {
  bool found = false;  // a tuner of this run has started the scenario
  uint64_t startMs = 0;
  int tuneFailsUsed = 0;
  int tpegUnitsSent = 0;
};

SimTunerPlayed sim_tuner_played_read();
// Written beside, then renamed: a reader sees the old record or the new.
void sim_tuner_played_write(const SimTunerPlayed& played);
