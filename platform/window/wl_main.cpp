// The program entry of the terminal's programs: main() hands over to WinMain
// with the instance, the command line and the show command the program was
// started with.
#include <cstdlib>

#include "windows.h"
#include "wl_process.h"

int main(int, char**) {
  wl::register_self();
  const char* show = std::getenv("TERMINAL_SHOW");
  int nShow = show ? std::atoi(show) : SW_SHOWNORMAL;
  HINSTANCE instance = GetModuleHandle(nullptr);
  return WinMain(instance, nullptr, GetCommandLine(), nShow);
}
