// Lintor: the virtual modem of the pay device on COM0.
#include "lintor_program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  static LintorProgram program;  // lives until the process ends
  return program.Run(instance);
}
