// Host sockets behind the platform's Winsock calls: error numbers, options,
// connects in both modes and select's readiness rules.
#include "pl_sock_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plh {
namespace {

// Winsock numbers used here (pl_winsock.h holds the full list).
enum : int {
  // The k prefix keeps these names apart from the errno macros such as EINTR, which the host
  // headers define with other values.
  kEINTR = 10004,
  kEACCES = 10013,
  kEFAULT = 10014,
  kEINVAL = 10022,
  kEMFILE = 10024,
  kEWOULDBLOCK = 10035,
  kEINPROGRESS = 10036,
  kEALREADY = 10037,
  kENOTSOCK = 10038,
  kEDESTADDRREQ = 10039,
  kEMSGSIZE = 10040,
  kEPROTOTYPE = 10041,
  kENOPROTOOPT = 10042,
  kEPROTONOSUPPORT = 10043,
  kESOCKTNOSUPPORT = 10044,
  kEOPNOTSUPP = 10045,
  kEAFNOSUPPORT = 10047,
  kEADDRINUSE = 10048,
  kEADDRNOTAVAIL = 10049,
  kENETDOWN = 10050,
  kENETUNREACH = 10051,
  kENETRESET = 10052,
  kECONNABORTED = 10053,
  kECONNRESET = 10054,
  kENOBUFS = 10055,
  kEISCONN = 10056,
  kENOTCONN = 10057,
  kESHUTDOWN = 10058,
  kETIMEDOUT = 10060,
  kECONNREFUSED = 10061,
  kEHOSTDOWN = 10064,
  kEHOSTUNREACH = 10065,
  // These three are name lookup results. They have no row in kErrors, because Resolve picks them
  // from getaddrinfo's own codes and not from errno.
  kHOST_NOT_FOUND = 11001,
  kTRY_AGAIN = 11002,
  kNO_RECOVERY = 11003,
};

// One translation: host is an errno value, winsock the positive number that callers later negate.
struct ErrorRow {
  int host;
  int winsock;
};
// Several host errors may share one Winsock number: EPERM joins EACCES, ENFILE joins EMFILE,
// ENOMEM joins ENOBUFS and EPIPE joins ECONNRESET. FailIo sorts out the never-connected case of
// EPIPE before it gets here. EAGAIN also covers EWOULDBLOCK, which is the same number on Linux.
constexpr ErrorRow kErrors[] = {
    {EINTR, kEINTR},
    {EBADF, kENOTSOCK},
    {EACCES, kEACCES},
    {EPERM, kEACCES},
    {EFAULT, kEFAULT},
    {EINVAL, kEINVAL},
    {EMFILE, kEMFILE},
    {ENFILE, kEMFILE},
    {EAGAIN, kEWOULDBLOCK},
    {EINPROGRESS, kEINPROGRESS},
    {EALREADY, kEALREADY},
    {ENOTSOCK, kENOTSOCK},
    {EDESTADDRREQ, kEDESTADDRREQ},
    {EMSGSIZE, kEMSGSIZE},
    {EPROTOTYPE, kEPROTOTYPE},
    {ENOPROTOOPT, kENOPROTOOPT},
    {EPROTONOSUPPORT, kEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, kESOCKTNOSUPPORT},
    {EOPNOTSUPP, kEOPNOTSUPP},
    {EAFNOSUPPORT, kEAFNOSUPPORT},
    {EADDRINUSE, kEADDRINUSE},
    {EADDRNOTAVAIL, kEADDRNOTAVAIL},
    {ENETDOWN, kENETDOWN},
    {ENETUNREACH, kENETUNREACH},
    {ENETRESET, kENETRESET},
    {ECONNABORTED, kECONNABORTED},
    {ECONNRESET, kECONNRESET},
    {EPIPE, kECONNRESET},
    {ENOBUFS, kENOBUFS},
    {ENOMEM, kENOBUFS},
    {EISCONN, kEISCONN},
    {ENOTCONN, kENOTCONN},
    {ESHUTDOWN, kESHUTDOWN},
    {ETIMEDOUT, kETIMEDOUT},
    {ECONNREFUSED, kECONNREFUSED},
    {EHOSTDOWN, kEHOSTDOWN},
    {EHOSTUNREACH, kEHOSTUNREACH},
};

// Scans the table and takes the first match. Zero has no row and would come back as kEINVAL, so
// code that reads SO_ERROR must test for zero before it translates.
int Winsock(int hostErr) {
  for (const ErrorRow& r : kErrors)
    if (r.host == hostErr) return r.winsock;
  // An errno without a row still has to become a nonzero error, since a result of zero or more
  // means success to the callers.
  return kEINVAL;
}
// Reads errno, so it must run straight after the failed host call, before another call can
// overwrite it. ECONNREFUSED, for example, gives -10061.
int Fail() { return -Winsock(errno); }

// Sockets whose non-blocking connect is under way, and the error of one that
// failed (kept for SO_ERROR, which the host clears on its first read).
struct ConnectState {
  // Set by Connect when the host answers EINPROGRESS and cleared by Poll once the outcome is
  // known. While it is set, a further non-blocking Connect returns -kEALREADY.
  bool pending = false;
  // A positive Winsock number, or 0 for none. Poll stores it, GetOpt hands it out once and clears
  // it, and a new non-blocking Connect resets it.
  int error = 0;
  bool connected = false;  // a connection was made once (EPIPE is then a reset)
};
// Guards g_connects. It is held just for map accesses and not across connect, poll or other host
// socket calls, so one waiting thread does not stall the others.
std::mutex g_lock;
// Keyed by host descriptor. A socket without an entry counts as not pending, without a kept error
// and never connected.
std::unordered_map<int, ConnectState> g_connects;

// Drops what was recorded for a descriptor number. The host reuses these numbers, so without this
// a new socket could inherit the pending flag or error of an older one.
void Forget(int fd) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_connects.erase(fd);
}

// Creates the entry if there is none. The other fields stay as they are, so an error kept for
// SO_ERROR is not lost here.
void MarkConnected(int fd) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_connects[fd].connected = true;
}

// Asks the host for the mode each time, so no copy of the flag has to be kept in step. A
// descriptor that fcntl rejects counts as blocking.
bool IsNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  return fl >= 0 && (fl & O_NONBLOCK);
}

// A blocking call that timed out (SO_SNDTIMEO, SO_RCVTIMEO) is WSAETIMEDOUT.
int FailIo(int fd) {
  // Saved first, because the fcntl inside IsNonBlocking may change errno.
  int e = errno;
  // The host uses EAGAIN both for "would block" and for an expired timeout. The socket's mode
  // tells them apart: non-blocking gives -10035 through the table, blocking gives -10060.
  if ((e == EAGAIN || e == EWOULDBLOCK) && !IsNonBlocking(fd)) return -kETIMEDOUT;
  if (e == EPIPE) {
    // The host says EPIPE for a socket never connected too.
    std::lock_guard<std::mutex> lock(g_lock);
    // A socket that was connected once falls through to the table, where EPIPE becomes
    // kECONNRESET.
    auto it = g_connects.find(fd);
    if (it == g_connects.end() || !it->second.connected) return -kENOTCONN;
  }
  return -Winsock(e);
}

// Turns a Winsock level and option name into the host's pair. It returns false for a pair it does
// not know, and the callers then answer -kENOPROTOOPT without asking the host; hn is not set in
// that case.
bool HostLevelName(int level, int name, int* hl, int* hn) {
  // The Winsock socket level is 0xffff, which differs from Linux's SOL_SOCKET, so level and name
  // both need translating.
  if (level == 0xffff) {
    *hl = SOL_SOCKET;
    switch (name) {
      case 0x0001:
        *hn = SO_DEBUG;
        return true;
      case 0x0002:
        *hn = SO_ACCEPTCONN;
        return true;
      case 0x0004:
        *hn = SO_REUSEADDR;
        return true;
      case 0x0008:
        *hn = SO_KEEPALIVE;
        return true;
      case 0x0010:
        *hn = SO_DONTROUTE;
        return true;
      case 0x0020:
        *hn = SO_BROADCAST;
        return true;
      case 0x0080:
        *hn = SO_LINGER;
        return true;
      case 0x0100:
        *hn = SO_OOBINLINE;
        return true;
      case 0x1001:
        *hn = SO_SNDBUF;
        return true;
      case 0x1002:
        *hn = SO_RCVBUF;
        return true;
      case 0x1005:
        *hn = SO_SNDTIMEO;
        return true;
      case 0x1006:
        *hn = SO_RCVTIMEO;
        return true;
      case 0x1007:
        *hn = SO_ERROR;
        return true;
      case 0x1008:
        *hn = SO_TYPE;
        return true;
      default:
        return false;
    }
  }
  // Level 6 is the TCP protocol number. Its option 1 must be told apart from option 1 of the
  // socket level, which is SO_DEBUG above.
  if (level == 6 && name == 0x0001) {
    *hl = IPPROTO_TCP;
    *hn = TCP_NODELAY;
    return true;
  }
  return false;
}

// Option values may come as a four-byte integer or as a single byte. One byte is read unsigned, so
// 0xff gives 255 and not -1; two or three bytes give 0.
int ReadInt(const char* value, int length) {
  if (length >= 4) {
    int32_t v;
    // memcpy is used because the caller's buffer need not be aligned for an int.
    memcpy(&v, value, 4);
    return v;
  }
  if (length == 1) return static_cast<unsigned char>(value[0]);
  return 0;
}

}  // namespace

// Accepts IPv4 stream (1) and datagram (2) sockets and refuses other families and types before the
// host is asked.
int Socket(int af, int type, int protocol) {
  if (af != AF_INET) return -kEAFNOSUPPORT;
  int htype;
  if (type == 1)
    htype = SOCK_STREAM;
  else if (type == 2)
    htype = SOCK_DGRAM;
  else
    return -kESOCKTNOSUPPORT;
  // SOCK_CLOEXEC keeps the descriptor from leaking into a program started by exec.
  int fd = ::socket(AF_INET, htype | SOCK_CLOEXEC, protocol);
  if (fd < 0) return Fail();
  // The number may have belonged to an earlier socket, so its old state goes before the caller can
  // use the new one.
  Forget(fd);
  return fd;
}

// The state is erased before the descriptor is released. After ::close another thread may get the
// same number at once, and a later erase would remove that new socket's state.
int Close(int fd) {
  Forget(fd);
  // Wakes a thread blocked in recv on this socket (as closing does on the
  // platform); an unconnected socket reports ENOTCONN, which is of no interest.
  ::shutdown(fd, SHUT_RDWR);
  return ::close(fd) == 0 ? 0 : Fail();
}

int Bind(int fd, const void* addr, int length) {
  // The host is always given exactly one IPv4 record, so a longer length is accepted but the extra
  // bytes are ignored.
  if (!addr || length < static_cast<int>(sizeof(sockaddr_in))) return -kEFAULT;
  return ::bind(fd, static_cast<const sockaddr*>(addr), sizeof(sockaddr_in)) == 0 ? 0 : Fail();
}

int Listen(int fd, int backlog) { return ::listen(fd, backlog) == 0 ? 0 : Fail(); }

// The peer address is taken into a local record first, so the caller's buffer is written just on
// success. Passing a null addr or length means the address is not wanted.
int Accept(int fd, void* addr, int* length) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int c = ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  if (c < 0) return FailIo(fd);
  Forget(c);
  // An accepted socket is connected from the start; without this mark a later EPIPE on it would be
  // reported as kENOTCONN.
  MarkConnected(c);
  if (addr && length) {
    // The length can be checked only against a connection already taken from the queue, so the new
    // descriptor is closed here or it would leak.
    if (*length < static_cast<int>(sizeof sa)) {
      ::close(c);
      return -kEFAULT;
    }
    memcpy(addr, &sa, sizeof sa);
    *length = sizeof sa;
  }
  return c;
}

// A non-blocking socket starts the attempt and leaves its completion to Poll. A blocking one is
// switched to non-blocking for the duration, waited on for up to limitMs and then switched back.
int Connect(int fd, const void* addr, int length, int limitMs) {
  if (!addr || length < static_cast<int>(sizeof(sockaddr_in))) return -kEFAULT;
  const sockaddr* sa = static_cast<const sockaddr*>(addr);
  if (IsNonBlocking(fd)) {
    {
      std::lock_guard<std::mutex> lock(g_lock);
      ConnectState& st = g_connects[fd];
      if (st.pending) return -kEALREADY;
      // A retry starts without the error of the last attempt; otherwise Poll would treat the
      // socket as failed again.
      st.error = 0;
    }
    if (::connect(fd, sa, sizeof(sockaddr_in)) == 0) {
      MarkConnected(fd);
      return 0;
    }
    int e = errno;
    if (e == EINPROGRESS) {
      std::lock_guard<std::mutex> lock(g_lock);
      g_connects[fd].pending = true;
      // Winsock reports a started connect as WSAEWOULDBLOCK, where the host says EINPROGRESS. The
      // pending flag is what lets Poll recognise the later outcome.
      return -kEWOULDBLOCK;
    }
    return -Winsock(e);
  }
  // Blocking: connect without blocking and wait a bounded time, so that an
  // address that never answers ends in WSAETIMEDOUT as on the platform.
  int fl = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  int result = 0;
  if (::connect(fd, sa, sizeof(sockaddr_in)) != 0) {
    if (errno != EINPROGRESS) {
      result = -Winsock(errno);
    } else {
      pollfd p{fd, POLLOUT, 0};
      int n;
      do {
        // A signal may interrupt the wait, which says nothing about the connection, so the wait is
        // repeated.
        n = ::poll(&p, 1, limitMs);
      } while (n < 0 && errno == EINTR);
      if (n == 0) {
        result = -kETIMEDOUT;
      } else {
        int err = 0;
        socklen_t len = sizeof err;
        // Becoming writable means just that the attempt has ended. SO_ERROR tells how: 0 for
        // connected, else the errno of the failure.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        result = err ? -Winsock(err) : 0;
      }
      if (result == -kETIMEDOUT) {
        // Abandon the attempt: a later connect on this socket starts afresh.
        sockaddr unspec{};
        unspec.sa_family = AF_UNSPEC;
        ::connect(fd, &unspec, sizeof unspec);
      }
    }
  }
  // Restores the exact flags read before, on success and on failure alike, so the caller's socket
  // is blocking again.
  fcntl(fd, F_SETFL, fl);
  if (result == 0) MarkConnected(fd);
  return result;
}

// Serves both getsockname and getpeername; peer selects the remote end. The caller's buffer and
// length are left alone on failure.
int SockName(int fd, void* addr, int* length, bool peer) {
  if (!addr || !length || *length < static_cast<int>(sizeof(sockaddr_in))) return -kEFAULT;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
               : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  if (r != 0) return Fail();
  memcpy(addr, &sa, sizeof sa);
  *length = sizeof sa;
  return 0;
}

int Send(int fd, const char* data, int length, int flags, const void* to, int toLength) {
  if (length < 0 || (length > 0 && !data)) return -kEFAULT;
  // Without MSG_NOSIGNAL, sending on a broken stream would raise SIGPIPE, which by default ends
  // the process. With it, the call fails with EPIPE and FailIo translates that. Flag 1 is the
  // Winsock MSG_OOB.
  int hf = MSG_NOSIGNAL | ((flags & 1) ? MSG_OOB : 0);
  ssize_t n;
  if (to) {
    if (toLength < static_cast<int>(sizeof(sockaddr_in))) return -kEFAULT;
    n = ::sendto(fd, data, length, hf, static_cast<const sockaddr*>(to), sizeof(sockaddr_in));
  } else {
    n = ::send(fd, data, length, hf);
  }
  return n < 0 ? FailIo(fd) : static_cast<int>(n);
}

// Returns the byte count; 0 on a stream with a nonzero length means the peer has closed its side.
// Flags 1 and 2 are out-of-band and peek, and other flag bits are dropped.
int Recv(int fd, char* data, int length, int flags, void* from, int* fromLength) {
  if (length < 0 || (length > 0 && !data)) return -kEFAULT;
  int hf = ((flags & 1) ? MSG_OOB : 0) | ((flags & 2) ? MSG_PEEK : 0);
  ssize_t n;
  if (from && fromLength) {
    if (*fromLength < static_cast<int>(sizeof(sockaddr_in))) return -kEFAULT;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    n = ::recvfrom(fd, data, length, hf, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n >= 0) {
      memcpy(from, &sa, sizeof sa);
      *fromLength = sizeof sa;
    }
  } else {
    n = ::recv(fd, data, length, hf);
  }
  return n < 0 ? FailIo(fd) : static_cast<int>(n);
}

int Shutdown(int fd, int how) {
  // The Winsock values 0, 1 and 2 mean receive, send and both. Other values become -1 and are
  // refused.
  int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : how == 2 ? SHUT_RDWR : -1;
  if (h < 0) return -kEINVAL;
  return ::shutdown(fd, h) == 0 ? 0 : Fail();
}

int SetOpt(int fd, int level, int name, const char* value, int length) {
  if (!value || length <= 0) return -kEFAULT;
  // Linger needs its own path because the record layouts differ: Winsock has two 16-bit fields,
  // the host two ints. The inverted name, ~0x0080 or -129, has no host option of its own and is
  // expressed through SO_LINGER.
  if (level == 0xffff && (name == 0x0080 || name == static_cast<int>(~0x0080))) {
    ::linger l{};
    if (name == 0x0080) {
      if (length < 4) return -kEFAULT;
      uint16_t on, secs;
      memcpy(&on, value, 2);
      memcpy(&secs, value + 2, 2);
      l.l_onoff = on ? 1 : 0;
      l.l_linger = secs;
    } else {
      l.l_onoff = ReadInt(value, length) ? 0 : 1;  // SO_DONTLINGER: nonzero = no linger
      l.l_linger = 0;
    }
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : Fail();
  }
  int hl, hn;
  if (!HostLevelName(level, name, &hl, &hn)) return -kENOPROTOOPT;
  if (hn == SO_SNDTIMEO || hn == SO_RCVTIMEO) {
    uint32_t ms = static_cast<uint32_t>(ReadInt(value, length));
    // Winsock gives timeouts as whole milliseconds, the host wants seconds and microseconds: 1500
    // becomes 1 s and 500000 us. Zero means no timeout on both sides.
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    return ::setsockopt(fd, hl, hn, &tv, sizeof tv) == 0 ? 0 : Fail();
  }
  int v = ReadInt(value, length);
  return ::setsockopt(fd, hl, hn, &v, sizeof v) == 0 ? 0 : Fail();
}

// Options are gathered in one 32-bit value and copied out at the end; linger returns earlier with
// its four-byte record. A buffer shorter than four bytes receives just the low byte.
int GetOpt(int fd, int level, int name, char* value, int* length) {
  if (!value || !length || *length < 1) return -kEFAULT;
  if (level == 0xffff && name == 0x0080) {
    if (*length < 4) return -kEFAULT;
    ::linger l{};
    socklen_t len = sizeof l;
    if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return Fail();
    uint16_t on = l.l_onoff ? 1 : 0, secs = static_cast<uint16_t>(l.l_linger);
    memcpy(value, &on, 2);
    memcpy(value + 2, &secs, 2);
    *length = 4;
    return 0;
  }
  int hl, hn;
  if (!HostLevelName(level, name, &hl, &hn)) return -kENOPROTOOPT;
  int32_t out = 0;
  if (hn == SO_SNDTIMEO || hn == SO_RCVTIMEO) {
    timeval tv{};
    socklen_t len = sizeof tv;
    if (::getsockopt(fd, hl, hn, &tv, &len) != 0) return Fail();
    // The reverse of SetOpt: 1 s and 500000 us come back as 1500.
    out = static_cast<int32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
  } else if (hn == SO_ERROR) {
    {
      std::lock_guard<std::mutex> lock(g_lock);
      auto it = g_connects.find(fd);
      // Poll has already consumed the host's copy of a failed connect's error, so the kept one is
      // looked at first. Like the host's, it is cleared by reading.
      if (it != g_connects.end() && it->second.error) {
        out = it->second.error;
        it->second.error = 0;
      }
    }
    // With nothing kept, the host is asked, which also covers errors that did not come from a
    // connect seen by Poll.
    if (!out) {
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Fail();
      out = err ? Winsock(err) : 0;
    }
  } else if (hn == SO_TYPE) {
    int t = 0;
    socklen_t len = sizeof t;
    if (::getsockopt(fd, hl, hn, &t, &len) != 0) return Fail();
    // Translated back to the Winsock type numbers that Socket accepts.
    out = t == SOCK_STREAM ? 1 : t == SOCK_DGRAM ? 2 : t;
  } else {
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(fd, hl, hn, &v, &len) != 0) return Fail();
    out = v;
  }
  if (*length >= 4) {
    memcpy(value, &out, 4);
    *length = 4;
  } else {
    value[0] = static_cast<char>(out);
    *length = 1;
  }
  return 0;
}

// Changes just the O_NONBLOCK bit and keeps the other flags. IsNonBlocking reads this bit back, so
// it also decides how Connect and FailIo behave.
int NonBlocking(int fd, bool on) {
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return Fail();
  fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, fl) == 0 ? 0 : Fail();
}

int ReadableBytes(int fd, uint32_t* count) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return Fail();
  *count = static_cast<uint32_t>(n);
  return 0;
}

int Poll(PollItem* items, int count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so passes repeated after a signal or an unwatched event do not
  // lengthen the whole wait.
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (int i = 0; i < count; i++) items[i].got = 0;
  for (;;) {
    // Sockets whose connect already failed wait for nothing more.
    std::vector<pollfd> fds;
    std::vector<int> which;
    int ready = 0;
    for (int i = 0; i < count; i++) {
      bool pending, failed;
      {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_connects.find(items[i].fd);
        pending = it != g_connects.end() && it->second.pending;
        // A failed connect stays failed for later calls too, until SO_ERROR is read or a new
        // connect clears the error.
        failed = it != g_connects.end() && !it->second.pending && it->second.error;
      }
      if (failed) {
        // When exceptions are watched, the failure is reported at once, without polling the other
        // sockets. When they are not, the socket is left out and the rest is waited for.
        if (items[i].want & kExcept) items[i].got |= kExcept;
        if (items[i].got) ready++;
        continue;
      }
      short ev = 0;
      if (items[i].want & kRead) ev |= POLLIN;
      // A pending socket is watched for POLLOUT even if the caller did not ask for writing, as
      // that is how the host signals the end of a connect.
      if ((items[i].want & kWrite) || pending) ev |= POLLOUT;
      if (items[i].want & kExcept) ev |= POLLPRI;
      fds.push_back(pollfd{items[i].fd, ev, 0});
      // Failed sockets are left out of fds, so its indexes can differ from those of items; which
      // maps them back.
      which.push_back(i);
    }
    if (ready) return ready;
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      // With a 1000 ms limit and 400 ms gone, the next wait is 600. A deadline already passed
      // gives 0, since a negative number would mean waiting forever.
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    int n = ::poll(fds.data(), fds.size(), wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    bool again = false;
    for (size_t k = 0; k < fds.size(); k++) {
      PollItem& it = items[which[k]];
      short re = fds[k].revents;
      // The host may report errors and hang-ups even when no events were asked for, so entries
      // with nothing to watch are skipped.
      if (fds[k].events == 0 || re == 0) continue;
      if (re & POLLNVAL) return -kENOTSOCK;
      bool pending;
      {
        std::lock_guard<std::mutex> lock(g_lock);
        auto f = g_connects.find(it.fd);
        // Looked up again, because another thread may have changed the state during the wait.
        pending = f != g_connects.end() && f->second.pending;
      }
      if (pending) {
        if (!(re & (POLLOUT | POLLERR | POLLHUP))) continue;
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(it.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        {
          std::lock_guard<std::mutex> lock(g_lock);
          ConnectState& st = g_connects[it.fd];
          st.pending = false;
          st.error = err ? Winsock(err) : 0;
          st.connected = st.connected || !err;
        }
        if (err) {
          // The host marks a failed connect as writable, but Winsock signals it in the except set,
          // so kWrite is not set here.
          if (it.want & kExcept)
            it.got |= kExcept;
          else
            again = true;  // not watched for: as if nothing happened
          continue;
        }
        if (it.want & kWrite) it.got |= kWrite;
        if ((it.want & kRead) && (re & POLLIN)) it.got |= kRead;
        continue;
      }
      // Hang-ups and errors count as readable, so that the caller's next recv returns at once with
      // the end of data or the error.
      if ((it.want & kRead) && (re & (POLLIN | POLLHUP | POLLERR))) it.got |= kRead;
      if ((it.want & kWrite) && (re & (POLLOUT | POLLERR | POLLHUP))) it.got |= kWrite;
      if ((it.want & kExcept) && (re & POLLPRI)) it.got |= kExcept;
    }
    ready = 0;
    for (int i = 0; i < count; i++)
      if (items[i].got) ready++;
    // Events that gave no item a result, such as a finished connect on a socket watched just for
    // reading, lead to another pass with the time that is left.
    if (ready) return ready;
    if (n == 0 && !again) return 0;
    if (timeoutMs >= 0 && Clock::now() >= end) return 0;
  }
}

uint32_t InetAddr(const char* text) {
  if (!text || !*text) return 0xffffffffu;
  in_addr a{};
  if (inet_aton(text, &a) == 0) return 0xffffffffu;
  return a.s_addr;
}

int Resolve(const char* name, uint32_t* addrs, int max) {
  if (!name) return -kEFAULT;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may list each address once for every type; asking for
  // streams cuts these repeats.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int r = getaddrinfo(name, nullptr, &hints, &res);
  if (r != 0) return r == EAI_AGAIN ? -kTRY_AGAIN : r == EAI_FAIL ? -kNO_RECOVERY : -kHOST_NOT_FOUND;
  int n = 0;
  for (addrinfo* p = res; p && n < max; p = p->ai_next) {
    uint32_t a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    bool dup = false;
    // Compares with the addresses already stored, so the first occurrence keeps its place in the
    // resolver's order. Duplicates do not use up any of the max slots.
    for (int i = 0; i < n; i++) dup |= addrs[i] == a;
    if (!dup) addrs[n++] = a;
  }
  freeaddrinfo(res);
  return n ? n : -kHOST_NOT_FOUND;
}

int HostName(char* name, int length) {
  if (!name || length <= 0) return -kEFAULT;
  char buf[256] = {};
  // The last byte is held back and stays zero, so buf is terminated even if the host cuts off a
  // long name.
  if (::gethostname(buf, sizeof buf - 1) != 0) return Fail();
  // The terminator needs room too: a name of 8 characters takes a length of at least 9. A short
  // buffer is refused, not filled with part of the name.
  if (static_cast<int>(strlen(buf)) + 1 > length) return -kEFAULT;
  strcpy(name, buf);
  return 0;
}

}  // namespace plh
