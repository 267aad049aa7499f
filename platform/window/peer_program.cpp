// A program of the terminal for the window tests: started with
//   "-h <hwnd>"  answers 1310 (wParam 77) to that window with the notify
//                form of send and ends (as the socket checker does);
//   "serve"      shows a window of class "PEER" titled "Peer", sets the named
//                event "PeerReady" and serves the requests below until closed.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pl_platform.h"
#include "windows.h"

namespace {

LRESULT CALLBACK PeerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_USER + 1:  // doubles wParam
      return static_cast<LRESULT>(w) * 2;
    case WM_USER + 2:  // sends back to the caller's window while it waits
      return SendMessage(reinterpret_cast<HWND>(w), WM_USER + 3, 5, 0) + 1;
    case WM_USER + 4:  // stops answering
      Sleep(INFINITE);
      return 0;
    case WM_USER + 5:  // crashes
      std::abort();
    case WM_USER + 6:  // posts wParam messages back to window lParam, then a last one
      for (WPARAM i = 0; i < w; ++i) PostMessage(reinterpret_cast<HWND>(l), WM_USER + 7, i, 0);
      PostMessage(reinterpret_cast<HWND>(l), WM_USER + 8, w, 0);
      return 1;
    case WM_USER + 10: {
      // Echoes 8-byte records on the socket "<run>/bench.sock" until it
      // closes: the plain socket ping-pong the benchmark compares with.
      std::string path = pl_run_dir() + "/bench.sock";
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        char buf[8];
        while (read(fd, buf, sizeof buf) == sizeof buf && write(fd, buf, sizeof buf) == sizeof buf) {
        }
      }
      close(fd);
      return 0;
    }
    case WM_COPYDATA: {
      // Answers the sum of the bytes and echoes them back reversed.
      auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
      LRESULT sum = 0;
      auto* p = static_cast<unsigned char*>(cds->lpData);
      for (DWORD i = 0; i < cds->cbData; ++i) sum += p[i];
      return sum + static_cast<LRESULT>(cds->dwData);
    }
    case WM_DESTROY:
      PostQuitMessage(3);
      return 0;
    default:
      return DefWindowProc(h, m, w, l);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int show) {
  if (std::wcsncmp(cmdLine, L"-h ", 3) == 0) {
    HWND target = reinterpret_cast<HWND>(static_cast<intptr_t>(_wtoi(cmdLine + 3)));
    SendNotifyMessage(target, 1310, 77, show);
    return 0;
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = PeerProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"PEER";
  RegisterClass(&wc);
  HWND h = CreateWindow(L"PEER", L"Peer", 0, 0, 0, 200, 100, nullptr, nullptr, instance, nullptr);
  if (!h) return 1;
  ShowWindow(h, show);
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"PeerReady");
  SetEvent(ready);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  CloseHandle(ready);
  return static_cast<int>(m.wParam);
}
