// A stand-in for a program beside the system (navigation, call program,
// camera, recorder, the platform's shell and tools): it makes the windows
// that program has, with its class and title, draws its name, and writes
// every message and WM_COPYDATA record it receives to
// "<root>/run/standins/<program>.log", which tests read. Which program it
// stands for comes from its own CE path (the program map runs this one
// executable for all of them). "REBOOT.EXE" asks the terminal to restart.
#include <windows.h>

#include <sys/stat.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "home_button.h"
#include "pl_platform.h"
#include "pl_terminal_devices.h"
#include "standin_extras.h"
#include "term_text.h"

namespace {

struct WindowLayout {
  const wchar_t* cls;
  const wchar_t* title;
  RECT rect;
  bool visible;
  DWORD exStyle;
  COLORREF colour;
};

struct StandInProgram {
  const wchar_t* exe;  // file name, any case
  std::vector<WindowLayout> windows;
};

const RECT kFull{0, 0, 800, 480};

const std::vector<StandInProgram>& programs() {
  static const std::vector<StandInProgram> table = {
      // The platform's shell: the desktop below everything and the task bar.
      {L"explorer.exe",
       {{L"DesktopExplorerWindow", L"Desktop", kFull, true, 0, RGB(0, 60, 110)},
        {L"HHTaskBar", L"", {0, 454, 800, 480}, true, WS_EX_TOPMOST, RGB(40, 40, 40)}}},
      {L"zorkel.exe", {{L"Plovan_ipc", L"Zorkel", kFull, true, 0, RGB(20, 90, 40)}}},
      {L"vemo.exe", {{L"Vemo", L"Vemo", kFull, true, 0, RGB(30, 100, 90)}}},
      {L"tambor.exe",
       // The call program and the hidden windows of its companions that the
       // Launcher messages.
       {{L"Tambor", L"Tambor", kFull, true, 0, RGB(120, 80, 20)},
        {L"TamborSmsHst", L"TamborSmsHst", {0, 0, 0, 0}, false, 0, RGB(0, 0, 0)},
        {L"Cardune", L"Cardune", {0, 0, 0, 0}, false, 0, RGB(0, 0, 0)},
        {L"Ospreal", L"Ospreal", {0, 0, 0, 0}, false, 0, RGB(0, 0, 0)},
        {L"Fulgrim", L"Fulgrim", {0, 0, 0, 0}, false, 0, RGB(0, 0, 0)},
        {L"SETUP", L"SETUP", {0, 0, 0, 0}, false, 0, RGB(0, 0, 0)}}},
      {L"trellin.exe", {{L"Trellin", L"Trellin", kFull, true, WS_EX_TOPMOST, RGB(60, 60, 60)}}},
      {L"belvast.exe", {{L"Belvast", L"Belvast", {0, 0, 0, 0}, false, 0, RGB(0, 0, 0)}}},
      {L"yarrick.exe", {{L"Yarrick", L"Yarrick", kFull, true, 0, RGB(90, 40, 90)}}},
      {L"halbeck.exe", {{L"Halbeck", L"Halbeck", kFull, true, 0, RGB(90, 90, 40)}}},
      {L"regedit.exe", {{L"RegEdit", L"Registry Editor", kFull, true, 0, RGB(70, 70, 100)}}},
      {L"fossick.exe", {{L"Fossick", L"Task Manager", kFull, true, 0, RGB(100, 70, 70)}}},
      {L"player.exe", {{L"Player", L"Player", kFull, true, 0, RGB(50, 50, 90)}}},
  };
  return table;
}

std::wstring g_name;  // the program's file name without ".exe"
FILE* g_log = nullptr;
int g_windows = 0;
HWND g_main = nullptr;      // the first window: the program ends with it
bool g_callEvents = false;  // the call program's: its main window shows the call events

void open_log() {
  std::string dir = pl_run_dir() + "/standins";
  mkdir(pl_run_dir().c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  g_log = std::fopen((dir + "/" + term::to_utf8(g_name) + ".log").c_str(), "a");
  if (g_log) setvbuf(g_log, nullptr, _IOLBF, 0);
}

// One line per message: the window's class, the message and its parameters;
// WM_COPYDATA adds the record (dwData, cbData and the bytes in hex).
void log_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!g_log) return;
  wchar_t cls[64] = {0};
  GetClassName(hwnd, cls, 64);
  std::fprintf(g_log, "%s msg=0x%04X wParam=0x%llX lParam=0x%llX", term::to_utf8(cls).c_str(), msg,
               static_cast<unsigned long long>(wp), static_cast<unsigned long long>(lp));
  if (msg == WM_COPYDATA && lp) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    std::fprintf(g_log, " COPYDATA dwData=%llu cbData=%lu data=", static_cast<unsigned long long>(cds->dwData),
                 static_cast<unsigned long>(cds->cbData));
    const auto* p = static_cast<const unsigned char*>(cds->lpData);
    for (DWORD i = 0; p && i < cds->cbData; ++i) std::fprintf(g_log, "%02X", p[i]);
  }
  std::fprintf(g_log, "\n");
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  log_message(hwnd, msg, wp, lp);
  if (g_callEvents && hwnd == g_main && CallEventsTake(msg, wp, lp)) {
    if (g_log) std::fprintf(g_log, "shows: %s\n", term::to_utf8(CallEventsText()).c_str());
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  switch (msg) {
    case WM_COPYDATA:
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      auto colour = static_cast<COLORREF>(GetWindowLongPtr(hwnd, GWL_USERDATA));
      HBRUSH b = CreateSolidBrush(colour);
      FillRect(dc, &rc, b);
      DeleteObject(b);
      wchar_t title[64] = {0};
      GetWindowText(hwnd, title, 64);
      std::wstring text = std::wstring(title[0] ? title : g_name.c_str()) + L" (stand-in)";
      LOGFONT lf{};
      lf.lfHeight = rc.bottom - rc.top > 100 ? 40 : 16;
      lf.lfWeight = FW_BOLD;
      lf.lfQuality = ANTIALIASED_QUALITY;
      std::wcscpy(lf.lfFaceName, L"NanumGothic");
      HFONT font = CreateFontIndirect(&lf);
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      DrawText(dc, text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, old);
      DeleteObject(font);
      if (g_callEvents && hwnd == g_main && !CallEventsText().empty()) {
        // The last call event, under the name.
        lf.lfHeight = 28;
        font = CreateFontIndirect(&lf);
        old = SelectObject(dc, font);
        RECT below{rc.left, (rc.top + rc.bottom) / 2 + 40, rc.right, (rc.top + rc.bottom) / 2 + 80};
        DrawText(dc, CallEventsText().c_str(), -1, &below, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, old);
        DeleteObject(font);
      }
      EndPaint(hwnd, &ps);
      // The buttons on it (HOME, the close box) are drawn again over it.
      for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        InvalidateRect(child, nullptr, FALSE);
      return 0;
    }
    case WM_DESTROY:
      // Destroying (or being sent WM_DESTROY for) the main window ends the
      // program, as it does the programs these stand in for.
      if (hwnd == g_main) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  wchar_t path[MAX_PATH] = {0};
  GetModuleFileName(nullptr, path, MAX_PATH);
  std::wstring file = path;
  size_t slash = file.rfind(L'\\');
  if (slash != std::wstring::npos) file = file.substr(slash + 1);
  g_name = file.size() > 4 && lower(file.substr(file.size() - 4)) == L".exe" ? file.substr(0, file.size() - 4) : file;
  if (g_name.empty()) g_name = L"standin";

  if (lower(file) == L"reboot.exe") {
    pl_power_request("reboot");
    return 0;
  }

  StandInProgram chosen{file.c_str(), {{g_name.c_str(), g_name.c_str(), kFull, true, 0, RGB(60, 60, 60)}}};
  for (const StandInProgram& p : programs())
    if (lower(file) == p.exe) chosen = p;
  if (const std::vector<StandInWindowSpec>* own = SystemProgramWindows(lower(file))) {
    chosen.windows.clear();
    for (const StandInWindowSpec& w : *own)
      chosen.windows.push_back({w.cls, w.title, w.rect, w.visible, 0, RGB(60, 60, 60)});
  }
  if (lower(file) == L"tambor.exe") StartCallStatusReports();

  open_log();
  for (const WindowLayout& w : chosen.windows) {
    WNDCLASS wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = w.cls;
    RegisterClass(&wc);
    HWND h =
        CreateWindowEx(w.exStyle, w.cls, w.title, w.visible ? WS_VISIBLE : 0, w.rect.left, w.rect.top,
                       w.rect.right - w.rect.left, w.rect.bottom - w.rect.top, nullptr, nullptr, instance, nullptr);
    if (!h) continue;
    SetWindowLongPtr(h, GWL_USERDATA, static_cast<LONG_PTR>(w.colour));
    if (!g_main) g_main = h;
    ++g_windows;
    if (w.visible) UpdateWindow(h);
  }
  if (lower(file) == L"tambor.exe" && g_main) {
    g_callEvents = true;
    CallEventsStart(g_main);
  }
  home_button_add(g_main, lower(file));
  close_box_add(g_main, lower(file));
  // The desktop lies below the other windows.
  if (HWND desk = FindWindow(L"DesktopExplorerWindow", nullptr))
    SetWindowPos(desk, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (g_log)
    std::fprintf(g_log, "started %s with %d windows, command line \"%s\"\n", term::to_utf8(file).c_str(), g_windows,
                 term::to_utf8(GetCommandLine()).c_str());
  if (g_windows == 0) return 1;

  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (g_log) std::fprintf(g_log, "ended\n");
  return 0;
}
