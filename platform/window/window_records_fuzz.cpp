// Records from other programs as the window layer receives them:
//   - control requests on a connection of their own to the window server
//     (any type, any body; the connection is then closed and the server
//     must go on serving);
//   - peer records on a connection to this program (posts, sends with
//     WM_COPYDATA bytes rebuilt into a COPYDATASTRUCT, answers), some aimed
//     at this program's own window, whose procedure reads every byte a
//     WM_COPYDATA hands it.
// The input is a series of records: type selector (1 byte), flags (1 byte),
// body length (1 byte, in units of 4 bytes), body.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "windows.h"
#include "ws_wire.h"

namespace {

const UINT kMarker = WM_USER + 777;
bool g_marked = false;
volatile uint8_t g_sink;

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
    if (!cds || cds->cbData > PL_COPYDATA_MAX || (cds->cbData && !cds->lpData)) __builtin_trap();
    for (DWORD i = 0; i < cds->cbData; i++) g_sink = static_cast<const uint8_t*>(cds->lpData)[i];
    return 1;
  }
  if (m == kMarker) g_marked = true;
  if (m == WM_CLOSE || m == WM_DESTROY || m == WM_QUIT) return 0;
  return DefWindowProc(h, m, w, l);
}

HWND own_window() {
  static ATOM cls = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"FuzzRecords";
    return RegisterClass(&wc);
  }();
  static HWND w = nullptr;
  if (!cls) return nullptr;
  if (!w || !IsWindow(w))
    w = CreateWindow(L"FuzzRecords", L"Fuzz", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  return w;
}

void put(std::string* out, uint16_t type, uint16_t flags, const void* body, size_t n) {
  ws::Header h{static_cast<uint32_t>(sizeof h + n), type, flags, 1};
  out->append(reinterpret_cast<const char*>(&h), sizeof h);
  out->append(static_cast<const char*>(body), n);
}

// Writes everything, then waits until the other end has closed (the server
// closes a connection it has read to its end or given up on).
void send_and_drain(int fd, const std::string& bytes, bool waitClose) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  char buf[4096];
  while (waitClose) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    if (recv(fd, buf, sizeof buf, 0) <= 0) break;
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HWND own = own_window();
  if (!own) return 0;
  uint32_t ownId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(own));
  std::string control, peer;
  ws::HelloBody hello{static_cast<uint32_t>(getpid())};
  put(&peer, ws::kHelloPeer, 0, &hello, sizeof hello);
  for (size_t at = 0; at + 3 <= size;) {
    uint8_t sel = data[at], flags = data[at + 1];
    size_t n = std::min<size_t>(data[at + 2] * 4u, size - at - 3);
    std::vector<char> body(data + at + 3, data + at + 3 + n);
    at += 3 + n;
    if (sel & 0x80) {
      // A peer record; with 0x40 aimed at this program's window.
      static const uint16_t kPeerTypes[] = {ws::kPost, ws::kSend, ws::kReply, ws::kHelloPeer, 0, 99};
      uint16_t type = kPeerTypes[sel % 6];
      if (sel & 0x40) {
        if (type == ws::kPost && body.size() >= 4) std::memcpy(body.data(), &ownId, 4);
        if (type == ws::kSend && body.size() >= 12) std::memcpy(body.data() + 8, &ownId, 4);
      }
      put(&peer, type, flags & 3, body.data(), body.size());
    } else {
      put(&control, static_cast<uint16_t>(sel % 26), flags, body.data(), body.size());
    }
  }
  ws::PostBody marker{ownId, 0, kMarker, 0, 0, 0};
  put(&peer, ws::kPost, 0, &marker, sizeof marker);

  if (!control.empty()) {
    int fd = ws::connect_unix(ws::server_socket_path());
    if (fd >= 0) send_and_drain(fd, control, true);
  }
  int fd = ws::connect_unix(ws::peer_socket_path(static_cast<uint32_t>(getpid())));
  if (fd < 0) return 0;
  send_and_drain(fd, peer, false);
  // Every record before the marker has been handled once the marker is.
  g_marked = false;
  for (int spins = 0; !g_marked && spins < 200; spins++) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // The server still answers.
  std::vector<PlWindowInfo> list;
  if (!pl_ws_list_windows(&list)) __builtin_trap();
  return 0;
}
