// A stand-in MiddleWare for the Lintor program test: it records the calls
// in <TERMINAL_ROOT>/fakemw.log and, 200 ms after DataConnect, dials the data
// entry on the device's dial-up networking as the Agent does, then reports
// the outcome as the real one does through "WM_KORVEX_RASCONNECT".
#include <windows.h>
#include <pl_ras.h>
#include <shared/window_names.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>

namespace {
HWND g_window = nullptr;
std::mutex g_lock;
HRASCONN g_conn = nullptr;
const wchar_t* const kEntry = names::kDataEntry;

// Dials the data entry (made first when missing) unless a call is held.
// Returns the "WM_KORVEX_RASCONNECT" state: 1 connected, 3 failed.
int Dial() {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_conn) return 1;
  if (RasValidateEntryName(nullptr, kEntry) == 0) {
    RASENTRY e{};
    e.dwSize = sizeof e;
    DWORD size = sizeof e;
    RasGetEntryProperties(nullptr, L"", &e, &size, nullptr, nullptr);
    wcscpy(e.szDeviceType, RASDT_Modem);
    wcscpy(e.szDeviceName, kEntry);
    wcscpy(e.szLocalPhoneNumber, L"1501");
    RasSetEntryProperties(nullptr, kEntry, &e, sizeof e, nullptr, 0);
  }
  RASDIALPARAMS p{};
  p.dwSize = sizeof p;
  wcscpy(p.szEntryName, kEntry);
  if (RasDial(nullptr, nullptr, &p, 0, nullptr, &g_conn) == 0) return 1;
  if (g_conn) RasHangUp(g_conn);
  g_conn = nullptr;
  return 3;
}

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
    PostMessage(w, RegisterWindowMessage(L"WM_KORVEX_RASCONNECT"), Dial(), 0);
  }).detach();
  return 1;
}
int DataDisconnect(int client) {
  Record("DataDisconnect " + std::to_string(client));
  std::lock_guard<std::mutex> g(g_lock);
  if (g_conn) RasHangUp(g_conn);
  g_conn = nullptr;
  return 1;
}
int DataOption(int, int) { return 1; }
int SetPayState(HWND, int state) {
  Record("SetPayState " + std::to_string(state));
  return 1;
}
int SaveLogFileEx(int) { return 1; }
}
