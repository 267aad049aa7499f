// A stand-in MiddleWare for the Lintor program test: it records the calls
// in <TERMINAL_ROOT>/fakemw.log and reports the data call up 200 ms after
// DataConnect, as the real one does through "WM_KORVEX_RASCONNECT".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
HWND g_window = nullptr;

void Record(const std::string& line) {
  const char* root = getenv("TERMINAL_ROOT");
  FILE* f = fopen((std::string(root ? root : ".") + "/fakemw.log").c_str(), "a");
  if (!f) return;
  fprintf(f, "%s\n", line.c_str());
  fclose(f);
}
}  // namespace

extern "C" {
int RegisterClient(HWND window) {
  g_window = window;
  Record("RegisterClient");
  return 7;
}
int DeregisterClient(int client) {
  Record("DeregisterClient " + std::to_string(client));
  return 1;
}
int DataConnect(int client) {
  Record("DataConnect " + std::to_string(client));
  HWND w = g_window;
  std::thread([w] {
    Sleep(200);
    PostMessage(w, RegisterWindowMessage(L"WM_KORVEX_RASCONNECT"), 1, 0);
  }).detach();
  return 1;
}
int DataDisconnect(int client) {
  Record("DataDisconnect " + std::to_string(client));
  return 1;
}
int DataOption(int, int) { return 1; }
int SetPayState(HWND, int state) {
  Record("SetPayState " + std::to_string(state));
  return 1;
}
int SaveLogFileEx(int) { return 1; }
}
