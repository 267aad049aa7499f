// The window server of an emulated terminal, and the control calls that the
// terminal's control tool (and tests) use on it. System code never uses these.
//
// One window server runs per device root. It listens on "<root>/run/winserver"
// and owns the table of top-level windows: it hands out window handles,
// routes input, tells programs where another program's window lives, and
// composes the screen. Programs connect on their first window call; when no
// server answers, the first program starts one inside itself (so a unit test
// needs no set-up), unless it belongs to a server program (below). When the
// server goes, its programs get WM_QUIT; when a program dies, its windows go.
#pragma once

#include <string>
#include <vector>

#include "pl_user.h"

// ---- running a server --------------------------------------------------------
// Starts a server for the current device root on a thread of this process
// (tests). False when one already runs for this root or the socket cannot be
// made. Ready when it returns.
bool pl_winserver_start();
// Stops the server started by pl_winserver_start; its clients get WM_QUIT.
void pl_winserver_stop();
// Starts the server program ("terminal_winserver" from TERMINAL_BIN) as a
// child for the current device root and waits until it accepts. Returns its
// pid, or -1. From then on this process and every program it starts (and
// theirs) belong to that server: one that finds it gone (its terminal was
// killed) fails its window calls with ERROR_NOT_READY instead of starting a
// server of its own and running on without its terminal.
int pl_winserver_spawn();
// Runs a server in the calling thread until pl_winserver_stop (the server
// program's main). False when the socket cannot be made.
bool pl_winserver_run();

// ---- control calls (any process of the device; connects on each call) ----------
struct PlWindowInfo {
  HWND hwnd;
  DWORD pid;
  DWORD threadId;
  std::wstring className;
  std::wstring title;
  RECT rect;  // screen coordinates
  DWORD style;
  DWORD exStyle;
  bool visible;
  bool foreground;
  HWND owner;
};
// Top-level windows, top of the z-order first. False when no server runs.
bool pl_ws_list_windows(std::vector<PlWindowInfo>* out);
// Touch at screen point: down, move and up events (kind 0 down, 1 move, 2 up),
// delivered to the capturing window, else the window under the point.
bool pl_ws_touch(int kind, int x, int y);
// A tap: down then up at one point.
bool pl_ws_tap(int x, int y);
// Key down/up with a virtual key code, delivered to the foreground program's
// focus window.
bool pl_ws_key(UINT vk, bool down);
// One typed character (a UTF-16 unit: a character outside the basic plane
// is two calls), delivered as WM_CHAR to the foreground program's focus
// window, else to its foreground window. False when no server runs or no
// window is in the foreground.
bool pl_ws_char(wchar_t unit);
// The number of a registered window message, registering nothing: 0 when
// no program has registered the name (or no server runs).
UINT pl_ws_registered_message(const wchar_t* name);
// Composes the visible windows by z-order and writes the screen as PNG at
// path. The server writes only in <root>/run/shots; the caller moves the file.
bool pl_ws_screenshot(const char* path);
// The number of screen pixels that show a video picture now (a window's
// overlay key colour over its program's video plane while that plane holds
// a picture), or -1 when no server runs.
int pl_ws_video_pixels();
// Answers the topmost open message box (hwnd NULL) or the given one with a
// button id (IDOK, IDYES ...). False when there is no such box.
bool pl_ws_answer_msgbox(HWND box, int id);

// Automatic answer for MessageBox in this process (tests): every box
// returns id at once (after showing). 0 turns it off. The setting
// "<root>/config/msgbox_answer" (a number) does the same for every program.
void pl_msgbox_set_auto_answer(int id);
