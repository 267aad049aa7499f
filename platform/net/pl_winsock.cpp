// The platform's Winsock calls: start-up, the last error, the Winsock records
// (fd_set, hostent) and the calls on the host's sockets (pl_sock_host.cpp).
#include <windows.h>
#include <pl_platform.h>
#include <pl_winsock.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "pl_sock_host.h"

namespace {

// Counts successful WSAStartup calls not yet matched by WSACleanup. The socket calls work while it
// is above zero.
std::atomic<int> g_started{0};
// Limit for a blocking connect in terminal milliseconds. It is converted to host time at each
// connect, so a changed clock scale takes effect there.
std::atomic<DWORD> g_connectLimitMs{21000};

// Gate at the top of the socket calls. On false the last error is already set, so the caller just
// returns its own failure value.
bool Started() {
  if (g_started.load() > 0) return true;
  return pl_fail(WSANOTINITIALISED, false);
}

// Keeps a host result: >= 0 passes, a negative one becomes the last error.
int Result(int r) {
  if (r >= 0) return r;
  return pl_fail(static_cast<DWORD>(-r), SOCKET_ERROR);
}

// Host descriptors are ints. INVALID_SOCKET and other values beyond that range become -1, which
// the host rejects with EBADF and the error table turns into WSAENOTSOCK.
int Fd(SOCKET s) { return s > 0x7fffffff ? -1 : static_cast<int>(s); }

// Host milliseconds of a wait given in terminal milliseconds.
int HostMs(DWORD ms) {
  // The scale is terminal time per host time: at scale 2, the limit of 21000 becomes 10500 host
  // milliseconds. A scale of zero or less is taken as 1, which also avoids dividing by zero.
  double scale = pl_clock_scale();
  if (scale <= 0) scale = 1;
  double v = ms / scale;
  // Capped because poll takes an int. Fractions are dropped, so a wait below one host millisecond
  // becomes 0.
  return v > 0x7fffffff ? 0x7fffffff : static_cast<int>(v);
}

}  // namespace

// Errors are returned directly and not through the last error, as Winsock defines for this call.
// The count rises just on success, so a failed start needs no WSACleanup.
int WSAStartup(WORD version, LPWSADATA data) {
  // The low byte is the major version, the high byte the minor one: 0x0101 is 1.1, and 0x0002 is
  // 2.0.
  BYTE major = static_cast<BYTE>(version & 0xff), minor = static_cast<BYTE>(version >> 8);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  if (!data) return WSAEFAULT;
  memset(data, 0, sizeof *data);
  // A request for 2.0 or above is answered with 2.2, while a 1.x request gets its own number back.
  data->wVersion = major >= 2 ? MAKEWORD(2, 2) : version;
  data->wHighVersion = MAKEWORD(2, 2);
  strcpy(data->szDescription, "Terminal sockets");
  strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 0xffff;
  data->iMaxUdpDg = 0xffff;
  g_started.fetch_add(1);
  return 0;
}

int WSACleanup(void) {
  int n = g_started.load();
  // A failed exchange reloads n, so the loop tests the current count again. Two threads cleaning
  // up at once therefore cannot take it below zero.
  while (n > 0 && !g_started.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) return pl_fail(WSANOTINITIALISED, SOCKET_ERROR);
  return 0;
}

// Winsock errors share the thread's ordinary last error, so another call that sets it in between
// replaces the socket error.
int WSAGetLastError(void) { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

void pl_winsock_set_connect_limit(DWORD ms) { g_connectLimitMs = ms; }
DWORD pl_winsock_connect_limit(void) { return g_connectLimitMs; }

// Swaps the bytes without testing the byte order, which assumes a little-endian machine: 0x1234
// becomes 0x3412. Swapping twice restores the value, so ntohs can reuse it.
u_short htons(u_short v) { return static_cast<u_short>((v >> 8) | (v << 8)); }
u_short ntohs(u_short v) { return htons(v); }
// Reverses four bytes: 0x01020304 becomes 0x04030201.
u_long htonl(u_long v) { return ((v & 0xff) << 24) | ((v & 0xff00) << 8) | ((v >> 8) & 0xff00) | (v >> 24); }
u_long ntohl(u_long v) { return htonl(v); }

unsigned long inet_addr(const char* text) { return plh::InetAddr(text); }

char* inet_ntoa(struct in_addr addr) {
  static thread_local char buf[16];
  snprintf(buf, sizeof buf, "%u.%u.%u.%u", addr.S_un.S_un_b.s_b1, addr.S_un.S_un_b.s_b2, addr.S_un.S_un_b.s_b3,
           addr.S_un.S_un_b.s_b4);
  return buf;
}

struct hostent* gethostbyname(const char* name) {
  if (!Started()) return nullptr;
  // Holds the hostent and what it points to in one block, so the caller has nothing to free. The
  // result stays valid until the thread's next successful lookup, though a lookup may overwrite
  // addrs.
  struct Record {
    hostent h;
    char name[256];
    char* aliases[1];
    // One more than addrs, for the null pointer that ends the list when all eight addresses are
    // used.
    char* list[9];
    uint32_t addrs[8];
  };
  static thread_local Record rec;
  int n = plh::Resolve(name, rec.addrs, 8);
  if (n < 0) return pl_fail(static_cast<DWORD>(-n), nullptr);
  // h_name is the name that was asked for, cut to 255 characters if longer, and not a canonical
  // name from the resolver.
  snprintf(rec.name, sizeof rec.name, "%s", name);
  rec.aliases[0] = nullptr;
  for (int i = 0; i < n; i++) rec.list[i] = reinterpret_cast<char*>(&rec.addrs[i]);
  rec.list[n] = nullptr;
  rec.h.h_name = rec.name;
  rec.h.h_aliases = rec.aliases;
  rec.h.h_addrtype = AF_INET;
  rec.h.h_length = 4;
  rec.h.h_addr_list = rec.list;
  return &rec.h;
}

int gethostname(char* name, int length) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::HostName(name, length));
}

SOCKET socket(int af, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  int r = plh::Socket(af, type, protocol);
  // Result is not used here because a failed socket call returns INVALID_SOCKET, not SOCKET_ERROR.
  if (r < 0) return pl_fail(static_cast<DWORD>(-r), INVALID_SOCKET);
  return static_cast<SOCKET>(r);
}

int closesocket(SOCKET s) {
  if (!Started()) return SOCKET_ERROR;
  if (Fd(s) < 0) return Result(-WSAENOTSOCK);
  return Result(plh::Close(Fd(s)));
}

int bind(SOCKET s, const struct sockaddr* addr, int length) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::Bind(Fd(s), addr, length));
}

int listen(SOCKET s, int backlog) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::Listen(Fd(s), backlog));
}

SOCKET accept(SOCKET s, struct sockaddr* addr, int* length) {
  if (!Started()) return INVALID_SOCKET;
  int r = plh::Accept(Fd(s), addr, length);
  if (r < 0) return pl_fail(static_cast<DWORD>(-r), INVALID_SOCKET);
  return static_cast<SOCKET>(r);
}

int connect(SOCKET s, const struct sockaddr* addr, int length) {
  if (!Started()) return SOCKET_ERROR;
  // The limit matters for blocking sockets; plh::Connect ignores it for non-blocking ones.
  return Result(plh::Connect(Fd(s), addr, length, HostMs(g_connectLimitMs)));
}

int getsockname(SOCKET s, struct sockaddr* addr, int* length) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::SockName(Fd(s), addr, length, false));
}

int getpeername(SOCKET s, struct sockaddr* addr, int* length) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::SockName(Fd(s), addr, length, true));
}

int send(SOCKET s, const char* data, int length, int flags) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::Send(Fd(s), data, length, flags, nullptr, 0));
}

int recv(SOCKET s, char* data, int length, int flags) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::Recv(Fd(s), data, length, flags, nullptr, nullptr));
}

int sendto(SOCKET s, const char* data, int length, int flags, const struct sockaddr* to, int toLength) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::Send(Fd(s), data, length, flags, to, toLength));
}

int recvfrom(SOCKET s, char* data, int length, int flags, struct sockaddr* from, int* fromLength) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::Recv(Fd(s), data, length, flags, from, fromLength));
}

int shutdown(SOCKET s, int how) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::Shutdown(Fd(s), how));
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::SetOpt(Fd(s), level, name, value, length));
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
  if (!Started()) return SOCKET_ERROR;
  return Result(plh::GetOpt(Fd(s), level, name, value, length));
}

int ioctlsocket(SOCKET s, long command, u_long* arg) {
  if (!Started()) return SOCKET_ERROR;
  if (!arg) return Result(-WSAEFAULT);
  // The command constants are cast to long, the type of the parameter, so that both sides compare
  // with the same sign. Any nonzero argument switches to non-blocking.
  if (command == static_cast<long>(FIONBIO)) return Result(plh::NonBlocking(Fd(s), *arg != 0));
  if (command == static_cast<long>(FIONREAD)) {
    uint32_t n = 0;
    int r = plh::ReadableBytes(Fd(s), &n);
    // The caller's value is changed only when the host query succeeded.
    if (r == 0) *arg = n;
    return Result(r);
  }
  return Result(-WSAEINVAL);
}

int __WSAFDIsSet(SOCKET s, fd_set* set) {
  if (!set) return 0;
  // The second bound keeps the scan inside fd_array even if fd_count holds a larger number.
  for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; i++)
    if (set->fd_array[i] == s) return 1;
  return 0;
}

// Merges the three sets into one item per socket, waits in plh::Poll and then cuts each set down
// to its ready sockets. The first argument is ignored, as in Winsock. On an error the sets keep
// their contents.
int select(int, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const struct timeval* timeout) {
  if (!Started()) return SOCKET_ERROR;
  // Each set adds at most FD_SETSIZE items, so this is enough even if no socket appears twice.
  plh::PollItem items[3 * FD_SETSIZE];
  int count = 0;
  auto add = [&](fd_set* set, int bit) {
    if (!set) return true;
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; i++) {
      int fd = Fd(set->fd_array[i]);
      if (fd < 0) return false;
      int k = 0;
      while (k < count && items[k].fd != fd) k++;
      // A socket in both the read and write sets gets one item with want 3, so it is polled once
      // and its connect state is handled once.
      if (k == count) items[count++] = plh::PollItem{fd, 0, 0};
      items[k].want |= bit;
    }
    return true;
  };
  if (!add(readSet, plh::kRead) || !add(writeSet, plh::kWrite) || !add(exceptSet, plh::kExcept))
    return Result(-WSAENOTSOCK);
  if (count == 0) return Result(-WSAEINVAL);  // as the platform: nothing to wait for
  int ms = -1;
  if (timeout) {
    // 1 s and 500000 us give 1500 ms. Less than a full millisecond is dropped, so 999 us means a
    // check without waiting; a null timeout leaves ms at -1, no limit.
    long long total = static_cast<long long>(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000;
    if (total < 0) return Result(-WSAEINVAL);
    ms = HostMs(total > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(total));
  }
  int r = plh::Poll(items, count, ms);
  if (r < 0) return Result(r);
  auto keep = [&](fd_set* set, int bit) {
    if (!set) return;
    u_int out = 0;
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; i++) {
      int fd = Fd(set->fd_array[i]);
      for (int k = 0; k < count; k++)
        if (items[k].fd == fd && (items[k].got & bit)) set->fd_array[out++] = set->fd_array[i];
    }
    set->fd_count = out;
  };
  keep(readSet, plh::kRead);
  keep(writeSet, plh::kWrite);
  keep(exceptSet, plh::kExcept);
  // Counts readiness and not sockets: one that is both readable and writable adds 2. Poll's own
  // result counts items, so it cannot be returned as it is.
  int total = 0;
  for (int k = 0; k < count; k++) {
    if (items[k].got & plh::kRead) total++;
    if (items[k].got & plh::kWrite) total++;
    if (items[k].got & plh::kExcept) total++;
  }
  return total;
}
