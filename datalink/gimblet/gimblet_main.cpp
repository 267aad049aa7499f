// Gimblet: one TCP connection attempt to the reachability server, its result
// sent as WM_USER_SOCKET_ERROR to the window given with "-h", then exit.
#include <windows.h>

#include <shared/messages.h>
#include <shared/window_names.h>

#include <memory>

#include "gimblet_args.h"
#include "gimblet_socket.h"
#include "program_window.h"

namespace {

#define GIMBLET_CLOSE 0x403
#define GIMBLET_CONNECT 0x404

// Window from the command line; WinMain ends before making a window of its own when it is null.
HWND g_target = nullptr;
std::unique_ptr<GimbletWnd> g_socket;
// Held from start to WM_DESTROY, so a second Gimblet finds it and ends without an answer.
HANDLE g_mutex = nullptr;

const PlStringEntry kStrings[] = {{1, L"Gimblet"}, {2, L"GIMBLET"}};

LRESULT CALLBACK GimbletWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      g_socket = std::make_unique<GimbletWnd>(hwnd, GimbletBuild::Checker);
      // CreateWindow is still running here, so the next step is posted and runs from the message
      // loop. A failed Create closes the window without an answer to g_target.
      if (g_socket->Create(GIMBLET_STREAM, 0))
        PostMessage(hwnd, GIMBLET_CONNECT, 0, 0);
      else
        PostMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case GIMBLET_CONNECT: {
      BYTE addr[4];
      int port;
      GimbletReadServer(addr, &port);
      // The error is read before GIMBLET_CLOSE, because Disconnect sets it back to 0.
      WPARAM result = g_socket->Connect(addr, port) ? 0 : static_cast<WPARAM>(g_socket->GetLastSocketError());
      // Returns without waiting for the target's thread, so a busy target does not hold up the
      // exit.
      SendNotifyMessage(g_target, msg::kSocketError, result, 0);
      PostMessage(hwnd, GIMBLET_CLOSE, 0, 0);
      return 0;
    }
    case GIMBLET_CLOSE:
      g_socket->Disconnect();
      g_socket->ClearReceiveQueue();
      PostMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      // Joins the receive thread, which posts to this window, before the message loop ends.
      g_socket.reset();
      if (g_mutex) {
        ReleaseMutex(g_mutex);
        CloseHandle(g_mutex);
        g_mutex = nullptr;
      }
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
    case WM_COMMAND:
    // The peer may close first; the posted steps already lead to the end, so nothing is done.
    case SOCK_ONCLOSE:
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int) {
  g_mutex = CreateMutex(nullptr, TRUE, names::kGimbletMutex);
  if (!g_mutex) return 0;
  // Checked before another call can change the last error that CreateMutex left.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(g_mutex);
    return 0;
  }
  g_target = reinterpret_cast<HWND>(ParseGimbletArgs(cmdLine));
  if (!g_target) return 0;
  HWND hwnd = CreateProgramWindow(instance, kStrings, GimbletWndProc);
  if (!hwnd) return 0;
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return static_cast<int>(m.wParam);
}
