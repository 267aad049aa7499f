// A client program for the MiddleWare tests; it binds the library by name as
// the terminal's programs do. Its first argument:
//   "requests"    registers and makes Dial, MessageSendEx and DataConnect
//                 calls plus refused ones; exits 0 when every result was as
//                 expected, else the number of the first wrong one;
//   "listen" TAG  registers a window titled TAG, asks for positions, sets
//                 writes its client handle to <run>/TAG.id, sets
//                 the event "MwPeerReady" and logs every broadcast, data-call
//                 state and WM_COPYDATA record to <run>/TAG.log; the error
//                 broadcast with detail 0xFFFF ends the log and sets
//                 "MwPeerDone-TAG";
//   "die-locked"  dies while holding the lock of MiddleWare's shared state;
//   "read"        registers, drains MessageRead into <run>/read.log ("left|
//                 number|text" lines, the last one "-1||") and exits;
//   "peek" TAG    as "listen", but without a message loop, as a plain
//                 program that is busy elsewhere: it waits for the event
//                 "MwPeerGo-TAG", then takes what came with PeekMessage alone
//                 and exits (0 when the ending broadcast was among it);
//   "notify"      stands in for the Agent in a program of its own: reports a
//                 received message and a modem reset, then the error
//                 broadcast with detail 0xFFFF, and exits.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "mw_state.h"
#include "pl_platform.h"
#include "shared/messages.h"
#include "shared/middleware_api.h"
#include "windows.h"

namespace {

HMODULE g_mw = nullptr;
template <class F>
F bind(const char* name) {
  return reinterpret_cast<F>(GetProcAddressA(g_mw, name));
}

std::string g_tag;
std::ofstream g_log;
UINT g_broadcast = 0, g_rasConnect = 0;
const UINT kMarkerDetail = 0xFFFF;
bool g_ended = false;

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

LRESULT CALLBACK ListenProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  char line[160];
  if (m == g_broadcast && m) {
    snprintf(line, sizeof line, "B 0x%x %ld", (unsigned)w, (long)l);
    if (w == msg::kError && (UINT)l == kMarkerDetail) {
      g_log.flush();
      g_ended = true;
      HANDLE done = CreateEvent(nullptr, TRUE, FALSE, (L"MwPeerDone-" + wide(g_tag)).c_str());
      SetEvent(done);
      CloseHandle(done);
      return 0;
    }
  } else if (m == g_rasConnect && m) {
    snprintf(line, sizeof line, "R %d", (int)w);
  } else if (m == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
    if (cds->dwData == msg::kCopyGpsPosition && cds->cbData == sizeof(GpsPosition)) {
      GpsPosition p;
      memcpy(&p, cds->lpData, sizeof p);
      snprintf(line, sizeof line, "C 0x506 %.3f %.3f", p.latitude, p.longitude);
    } else {
      std::string data(static_cast<const char*>(cds->lpData),
                       strnlen(static_cast<const char*>(cds->lpData), cds->cbData));
      snprintf(line, sizeof line, "C 0x%x %s", (unsigned)cds->dwData, data.c_str());
    }
    g_log << line << "\n";
    return 1;
  } else {
    return DefWindowProc(h, m, w, l);
  }
  g_log << line << "\n";
  return 0;
}

HWND make_window(const wchar_t* title) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ListenProc;
  wc.lpszClassName = L"MWPEER";
  RegisterClass(&wc);
  return CreateWindow(L"MWPEER", title, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

int requests() {
  HWND w = make_window(L"requests");
  auto reg = bind<int (*)(HWND)>("RegisterClient");
  auto dial = bind<int (*)(int, const char*)>("Dial");
  auto sms = bind<int (*)(int, const char*, const char*, int, const char*)>("MessageSendEx");
  auto data = bind<int (*)(int)>("DataConnect");
  if (!reg || !dial || !sms || !data) return 100;
  int c = reg(w);
  if (c <= 0) return 101;
  std::string longText(300, 'x');
  struct {
    int result, want;
  } steps[] = {
      {dial(c, "01012345678"), 1},
      {sms(c, "0105551234", "hello there", 1, ""), 1},
      {data(c), 1},
      {dial(c, "012345678901234567890"), 0},               // 21 digits
      {sms(c, "0105551234", longText.c_str(), 1, ""), 0},  // no terminator within 300 bytes
      {dial(c + 1000, "0101"), 0},                         // never registered
      {data(0), 0},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++)
    if ((steps[i].result != 0) != (steps[i].want != 0)) return (int)i + 1;
  return 0;
}

// Makes the client window, registers it and tells the test it is ready.
void start_client() {
  HWND w = make_window(wide(g_tag).c_str());
  g_log.open(pl_run_dir() + "/" + g_tag + ".log", std::ios::trunc);
  g_broadcast = RegisterWindowMessage(msg::kKorvexBroadcast);
  g_rasConnect = RegisterWindowMessage(msg::kKorvexRasConnect);
  int c = bind<int (*)(HWND)>("RegisterClient")(w);
  bind<int (*)(int, int)>("DataOption")(c, 1);
  bind<int (*)(int, int)>("QueryGpsData")(c, 3);
  std::ofstream(pl_run_dir() + "/" + g_tag + ".id") << c << "\n";
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"MwPeerReady");
  SetEvent(ready);
  CloseHandle(ready);
}

int listen() {
  start_client();
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
  return 0;
}

int peek() {
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, (L"MwPeerGo-" + wide(g_tag)).c_str());
  start_client();
  WaitForSingleObject(go, INFINITE);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  g_log.flush();
  return g_ended ? 0 : 1;
}

int notify() {
  auto error = bind<void (*)(uint32_t, uint32_t)>("NotifyError");
  bind<void (*)(const char*, const char*, int)>("NotifySmsReceived")("0105551234", "hi", 1);
  error(msg::kError, msg::kErrModemReset);
  error(msg::kError, kMarkerDetail);
  return 0;
}

int read_all() {
  HWND w = make_window(L"read");
  int c = bind<int (*)(HWND)>("RegisterClient")(w);
  auto read = bind<int (*)(int, char*, char*)>("MessageRead");
  std::ofstream log(pl_run_dir() + "/read.log", std::ios::trunc);
  for (;;) {
    char number[16], text[81];
    int left = read(c, number, text);
    log << left << "|" << number << "|" << text << "\n";
    if (left < 0) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_mw = LoadLibrary(L"MiddleWare.dll");
  if (!g_mw) return 99;
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "requests") return requests();
  if ((cmd == "listen" || cmd == "peek") && argc > 2) {
    g_tag = argv[2];
    return cmd == "listen" ? listen() : peek();
  }
  if (cmd == "notify") return notify();
  if (cmd == "read") return read_all();
  if (cmd == "die-locked") {
    mw::Locked s;
    _exit(7);
  }
  return 98;
}
