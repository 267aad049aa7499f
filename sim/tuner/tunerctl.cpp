// tunerctl: changes the emulated terminal's tuner while the player runs.
//   tunerctl 'rf 0|0|0|0' 'tune_fail 2' 'comm_error 1'
// Each argument is one scenario statement (see sim_tuner.h); they take
// effect at the tuner's next RF poll (within a second of terminal time).
// The device root is TERMINAL_ROOT, as for every program of the terminal.
#include <cstdio>
#include <string>

#include "sim_tuner.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tunerctl STATEMENT...  (e.g. 'rf 0|0|0|0', 'comm_error 1', 'tune_fail 2')\n");
    return 2;
  }
  SimTuner check;
  std::string all;
  for (int i = 1; i < argc; i++) {
    std::string error;
    if (!check.Command(argv[i], &error)) {
      std::fprintf(stderr, "tunerctl: %s\n", error.c_str());
      return 1;
    }
    all += std::string(argv[i]) + "\n";
  }
  if (!sim_tuner_post_control(all)) {
    std::fprintf(stderr, "tunerctl: cannot write the control file\n");
    return 1;
  }
  return 0;
}
