#include "pl_serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pl_platform.h"

namespace {

speed_t SpeedOf(DWORD baud) {
  switch (baud) {
    case 110:
      return B110;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return B0;
  }
}

// Milliseconds left until a terminal-clock deadline, as a host poll time-out.
// On a running clock the whole time, as the platform's other waits do: a
// wait ended by its timer costs the most, so a pause is one wait. In manual
// mode (and without a deadline) at most 20 ms, so that moves of the clock
// are followed.
int PollSlice(uint64_t deadline) {
  if (deadline == UINT64_MAX) return 20;
  uint64_t now = pl_clock_now_ms();
  if (now >= deadline) return 0;
  double scale = pl_clock_scale();
  double host = static_cast<double>(deadline - now) / (scale > 0 ? scale : 1.0);
  const double most = pl_clock_is_manual() ? 20 : 1e9;
  return host > most ? static_cast<int>(most) : static_cast<int>(host) + 1;
}

// The receive side reports input the way a UART with a receive FIFO
// interrupts, by fixed rules that do not depend on what came before:
// - input is reported once kRxTrigger bytes wait, or once the line has been
//   quiet for 48 character times (1 to 10 ms), and at the latest
//   kGatherMaxMs after the first byte;
// - a reader that asked for EV_RXFLAG reads messages that end with the event
//   character (DCB EvtChar): its input is reported as soon as that character
//   follows other waiting bytes, else after the quiet time or once
//   kRxFlagTrigger bytes wait (more than a whole frame of 1500 bytes), so a
//   message costs one report, not one per batch, however long it is;
// - the line is looked at when a piece arrives, but no sooner than
//   kRxFifoLevel character times after the last look (at least 1 ms): pieces
//   that come closer together are taken in one look, as a FIFO collects
//   characters between two interrupts. A host line hands bytes over in small
//   pieces, and a look per piece would cost a wake-up each on a line that
//   runs faster than its rate. A message's end is seen at most that long
//   after it arrives.
// The gather never reads an empty line, which would wait for the host's own
// hand-over of the bytes. The times run on the terminal's clock.
constexpr DWORD kRxTrigger = 256;
constexpr DWORD kRxFlagTrigger = 1536;
constexpr DWORD kRxFifoLevel = 14;
constexpr uint64_t kGatherMaxMs = 20;

// Milliseconds of `chars` character times at the baud rate (10 bits each),
// rounded up (the quiet time: never shorter than the rule) or to the nearest
// (the look interval: a millisecond at 115200), within [1, 10].
uint64_t CharTimesMs(DWORD chars, DWORD baud, bool up) {
  if (baud == 0) baud = 9600;
  uint64_t ms = (uint64_t{chars} * 10ull * 1000ull + (up ? baud - 1 : baud / 2)) / baud;
  return ms < 1 ? 1 : ms > 10 ? 10 : ms;
}

uint64_t QuietMs(DWORD baud) { return CharTimesMs(48, baud, true); }
uint64_t LookMs(DWORD baud) { return CharTimesMs(kRxFifoLevel, baud, false); }

uint64_t Deadline(DWORD multiplier, DWORD constant, DWORD bytes) {
  uint64_t total = static_cast<uint64_t>(multiplier) * bytes + constant;
  return total == 0 ? UINT64_MAX : pl_clock_now_ms() + total;
}

}  // namespace

PlSerialLine::~PlSerialLine() { Close(); }

BOOL PlSerialLine::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return pl_fail(errno == ENOENT  ? ERROR_FILE_NOT_FOUND
                   : errno == EBUSY ? ERROR_SHARING_VIOLATION
                                    : ERROR_ACCESS_DENIED);
  }
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetspeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
  }
  fd_ = fd;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  movedFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  cancelFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  waitSet_ = epoll_create1(EPOLL_CLOEXEC);
  bool watching = waitSet_ >= 0;
  for (int watched : {fd_, wakeFd_}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = watched;
    watching = watching && epoll_ctl(waitSet_, EPOLL_CTL_ADD, watched, &e) == 0;
  }
  if (!watching) {  // out of descriptors or kernel memory
    Close();
    return pl_fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  dcb_ = DCB{};
  dcb_.DCBlength = sizeof(DCB);
  dcb_.BaudRate = 9600;
  dcb_.fBinary = 1;
  dcb_.fDtrControl = DTR_CONTROL_ENABLE;
  dcb_.fRtsControl = RTS_CONTROL_ENABLE;
  dcb_.ByteSize = 8;
  dcb_.Parity = NOPARITY;
  dcb_.StopBits = ONESTOPBIT;
  return TRUE;
}

void PlSerialLine::Wake() {
  uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

void PlSerialLine::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
  }
  Wake();
  uint64_t one = 1;
  if (cancelFd_ >= 0) (void)!::write(cancelFd_, &one, sizeof one);
}

void PlSerialLine::Close() {
  Cancel();
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] { return inFlight_ == 0; });
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (movedFd_ >= 0) ::close(movedFd_);
  if (cancelFd_ >= 0) ::close(cancelFd_);
  if (waitSet_ >= 0) ::close(waitSet_);
  fd_ = wakeFd_ = movedFd_ = cancelFd_ = waitSet_ = -1;
}

bool PlSerialLine::Enter() {
  std::lock_guard<std::mutex> lock(mu_);
  if (cancelled_ || fd_ < 0) return pl_fail(ERROR_INVALID_HANDLE, false);
  ++inFlight_;
  return true;
}

void PlSerialLine::Leave() {
  std::lock_guard<std::mutex> lock(mu_);
  if (--inFlight_ == 0) idle_.notify_all();
}

int PlSerialLine::WaitLineOrWake(int hostMs, Seen* seen) {
  *seen = Seen{};
  epoll_event e[2];
  int n = epoll_wait(waitSet_, e, 2, hostMs);
  for (int i = 0; i < n; ++i) {
    if (e[i].data.fd == wakeFd_) {
      seen->woken = seen->woken || (e[i].events & EPOLLIN);
    } else {
      seen->input = seen->input || (e[i].events & EPOLLIN);
      seen->hungUp = seen->hungUp || (e[i].events & (EPOLLHUP | EPOLLERR));
    }
  }
  return n;
}

bool PlSerialLine::HungUp() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

BOOL PlSerialLine::Read(void* buf, DWORD size, DWORD* got) {
  *got = 0;
  if (!Enter()) return FALSE;
  COMMTIMEOUTS t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    t = timeouts_;
  }
  const bool immediate =
      t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
  const uint64_t deadline = Deadline(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, size);
  BOOL ok = TRUE;
  bool waiting = false;  // counted in waitingReads_
  for (;;) {
    DWORD buffered;
    ssize_t n = 0;
    int err = 0;
    {
      // The receive buffer first, then the host line, in one step so that a
      // gather running on another thread cannot put bytes between them.
      std::lock_guard<std::mutex> lock(mu_);
      buffered = rxLen_ < size ? rxLen_ : size;
      memcpy(buf, rx_, buffered);
      memmove(rx_, rx_ + buffered, rxLen_ - buffered);
      rxLen_ -= buffered;
      // An immediate read does not touch an empty host line (see above).
      int avail = 0;
      if (buffered < size && (!immediate || (::ioctl(fd_, FIONREAD, &avail) == 0 && avail > 0))) {
        n = ::read(fd_, static_cast<char*>(buf) + buffered, size - buffered);
        err = errno;
      }
      // Before the lock is left: a gather that moves the host line's bytes
      // into the receive buffer from now on wakes this read.
      const bool willWait = buffered == 0 && n <= 0 && !immediate;
      if (willWait != waiting) waitingReads_ += willWait ? 1 : -1;
      waiting = willWait;
    }
    if (buffered > 0 || n > 0) {
      *got = buffered + static_cast<DWORD>(n > 0 ? n : 0);
      break;
    }
    if (n < 0 && err != EAGAIN && err != EIO) {
      SetLastError(ERROR_READ_FAULT);
      ok = FALSE;
      break;
    }
    if (immediate || (n < 0 && err == EIO)) break;  // nothing there / line gone: 0 bytes
    int slice = PollSlice(deadline);
    if (slice == 0) break;
    pollfd p[3] = {{fd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}, {movedFd_, POLLIN, 0}};
    ::poll(p, 3, slice);
    if (p[2].revents & POLLIN) {
      uint64_t v;
      (void)!::read(movedFd_, &v, sizeof v);
    }
    if (cancelled_) break;
  }
  if (waiting) {
    std::lock_guard<std::mutex> lock(mu_);
    --waitingReads_;
  }
  Leave();
  return ok;
}

BOOL PlSerialLine::Write(const void* buf, DWORD size, DWORD* written) {
  *written = 0;
  if (!Enter()) return FALSE;
  COMMTIMEOUTS t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    t = timeouts_;
  }
  const uint64_t deadline = Deadline(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, size);
  const char* p = static_cast<const char*>(buf);
  BOOL ok = TRUE;
  while (*written < size) {
    ssize_t n = ::write(fd_, p + *written, size - *written);
    if (n > 0) {
      *written += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN) {
      SetLastError(errno == EIO ? ERROR_DEV_NOT_EXIST : ERROR_WRITE_FAULT);
      ok = FALSE;
      break;
    }
    int slice = PollSlice(deadline);
    if (slice == 0 || cancelled_) break;  // time-out: a short write
    pollfd q[2] = {{fd_, POLLOUT, 0}, {cancelFd_, POLLIN, 0}};
    ::poll(q, 2, slice);
  }
  Leave();
  return ok;
}

BOOL PlSerialLine::GetState(DCB* dcb) {
  if (!Enter()) return FALSE;
  {
    std::lock_guard<std::mutex> lock(mu_);
    *dcb = dcb_;
  }
  Leave();
  return TRUE;
}

BOOL PlSerialLine::SetState(const DCB* dcb) {
  speed_t speed = SpeedOf(dcb->BaudRate);
  if (speed == B0 || dcb->ByteSize < 5 || dcb->ByteSize > 8) return pl_fail(ERROR_INVALID_PARAMETER);
  if (!Enter()) return FALSE;
  termios tio{};
  bool tty = tcgetattr(fd_, &tio) == 0;
  if (tty) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[dcb->ByteSize - 5];
    if (dcb->Parity == ODDPARITY) tio.c_cflag |= PARENB | PARODD;
    if (dcb->Parity == EVENPARITY) tio.c_cflag |= PARENB;
    if (dcb->StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
    if (dcb->fOutxCtsFlow) tio.c_cflag |= CRTSCTS;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetspeed(&tio, speed);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    dcb_ = *dcb;
    dcb_.DCBlength = sizeof(DCB);
  }
  Leave();
  return TRUE;
}

BOOL PlSerialLine::GetTimeouts(COMMTIMEOUTS* t) {
  if (!Enter()) return FALSE;
  {
    std::lock_guard<std::mutex> lock(mu_);
    *t = timeouts_;
  }
  Leave();
  return TRUE;
}

BOOL PlSerialLine::SetTimeouts(const COMMTIMEOUTS* t) {
  if (!Enter()) return FALSE;
  {
    std::lock_guard<std::mutex> lock(mu_);
    timeouts_ = *t;
  }
  Leave();
  return TRUE;
}

BOOL PlSerialLine::SetMask(DWORD mask) {
  if (!Enter()) return FALSE;
  {
    std::lock_guard<std::mutex> lock(mu_);
    mask_ = mask;
    ++maskGen_;
  }
  Wake();
  Leave();
  return TRUE;
}

BOOL PlSerialLine::GetMask(DWORD* mask) {
  if (!Enter()) return FALSE;
  {
    std::lock_guard<std::mutex> lock(mu_);
    *mask = mask_;
  }
  Leave();
  return TRUE;
}

BOOL PlSerialLine::WaitEvent(DWORD* event) {
  *event = 0;
  if (!Enter()) return FALSE;
  DWORD mask;
  uint64_t gen;
  {
    std::lock_guard<std::mutex> lock(mu_);
    mask = mask_;
    gen = maskGen_;
  }
  BOOL ok = TRUE;
  while (mask != 0) {
    // Bytes a reader left in the receive buffer are reported at once.
    bool buffered;
    {
      std::lock_guard<std::mutex> lock(mu_);
      buffered = rxLen_ > 0 && (mask & EV_RXCHAR);
    }
    // A line that has hung up stays readable; after its one EV_CTS only the
    // wake-up can end the wait.
    Seen seen;
    int n;
    if (reportedHangUp_) {
      pollfd w{wakeFd_, POLLIN, 0};
      n = ::poll(&w, 1, -1);
      seen.woken = w.revents & POLLIN;
    } else {
      n = WaitLineOrWake(buffered ? 0 : -1, &seen);
    }
    if (n < 0 && errno != EINTR) break;
    if (seen.woken) {
      uint64_t v;
      (void)!::read(wakeFd_, &v, sizeof v);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (cancelled_) {
        SetLastError(ERROR_INVALID_HANDLE);
        ok = FALSE;
        break;
      }
      if (maskGen_ != gen) break;  // SetCommMask: event 0
    }
    if (reportedHangUp_) continue;
    if (seen.hungUp) {
      reportedHangUp_ = true;
      if (mask & EV_CTS) {
        *event = EV_CTS;
        break;
      }
      continue;
    }
    const bool input = buffered || seen.input;
    if (input && (mask & (EV_RXCHAR | EV_RXFLAG))) {
      *event = GatherInput(mask);
      if (*event) break;
    }
    if (input) {
      // Input nobody asked to hear about: wait for the wake-up only.
      pollfd w{wakeFd_, POLLIN, 0};
      ::poll(&w, 1, 20);
    }
  }
  Leave();
  return ok;
}

bool PlSerialLine::SleepUntil(uint64_t deadline) {
  pollfd w{wakeFd_, POLLIN, 0};
  while (pl_clock_now_ms() < deadline) {
    if (::poll(&w, 1, PollSlice(deadline)) > 0) return false;
  }
  return true;
}

int PlSerialLine::Available() {
  int avail = 0;
  if (::ioctl(fd_, FIONREAD, &avail) != 0 || avail < 0) avail = 0;
  std::lock_guard<std::mutex> lock(mu_);
  return avail + static_cast<int>(rxLen_);
}

void PlSerialLine::FillLocked() {
  int avail = 0;
  if (::ioctl(fd_, FIONREAD, &avail) != 0 || avail <= 0) return;
  DWORD want = kRxBuffer - rxLen_ < static_cast<DWORD>(avail) ? kRxBuffer - rxLen_ : static_cast<DWORD>(avail);
  ssize_t n = want > 0 ? ::read(fd_, rx_ + rxLen_, want) : 0;
  if (n <= 0) return;
  rxLen_ += static_cast<DWORD>(n);
  // The host line no longer shows these bytes to a read that waits on it.
  uint64_t one = 1;
  if (waitingReads_ > 0) (void)!::write(movedFd_, &one, sizeof one);
}

DWORD PlSerialLine::GatherInput(DWORD mask) {
  DWORD baud;
  BYTE flag;
  {
    std::lock_guard<std::mutex> lock(mu_);
    baud = dcb_.BaudRate ? dcb_.BaudRate : 9600;
    flag = static_cast<BYTE>(dcb_.EvtChar);
  }
  const bool wantFlag = (mask & EV_RXFLAG) != 0;
  const DWORD trigger = wantFlag ? kRxFlagTrigger : kRxTrigger;
  const uint64_t quiet = QuietMs(baud), look = LookMs(baud);
  const uint64_t last = wantFlag ? UINT64_MAX : pl_clock_now_ms() + kGatherMaxMs;
  uint64_t quietEnd = 0, tookAt = 0;
  bool flagSeen = false, ends = false;
  for (;;) {
    DWORD have, added;
    const uint64_t now = pl_clock_now_ms();  // the look's time: before it takes the bytes
    {
      std::lock_guard<std::mutex> lock(mu_);
      DWORD at = rxLen_;
      FillLocked();
      have = rxLen_;
      added = have - at;
      for (DWORD i = at; wantFlag && i < have; ++i) {
        if (rx_[i] != flag) continue;
        flagSeen = true;
        ends = ends || i > 0;  // an event character opening the buffer has nothing before it to hand over
      }
    }
    if (ends || have >= trigger) break;
    if (added > 0 || quietEnd == 0) {
      tookAt = now;
      quietEnd = now + quiet;
    }
    // The next piece, the quiet time or the longest gather.
    int slice = PollSlice(quietEnd < last ? quietEnd : last);
    if (slice == 0) break;
    // With the buffer full the host line stays readable: wait for the time only.
    if (have >= kRxBuffer) {
      if (!SleepUntil(quietEnd < last ? quietEnd : last)) break;
      continue;
    }
    Seen seen;
    if (WaitLineOrWake(slice, &seen) < 0 && errno != EINTR) break;
    if (seen.woken || seen.hungUp) break;
    // A piece came: it is looked at with what follows it within the look
    // interval from the last look that took bytes.
    if (seen.input && !SleepUntil(tookAt + look)) break;  // close, mask change, purge
  }
  return (mask & EV_RXCHAR) | (flagSeen ? EV_RXFLAG : 0);
}

BOOL PlSerialLine::ClearError(DWORD* errors, COMSTAT* stat) {
  if (!Enter()) return FALSE;
  int avail = Available();
  if (errors) *errors = 0;
  if (stat) {
    *stat = COMSTAT{};
    stat->cbInQue = static_cast<DWORD>(avail);
  }
  Leave();
  return TRUE;
}

BOOL PlSerialLine::Purge(DWORD flags) {
  if (!Enter()) return FALSE;
  if (flags & PURGE_RXCLEAR) {
    std::lock_guard<std::mutex> lock(mu_);
    tcflush(fd_, TCIFLUSH);
    rxLen_ = 0;
  }
  if (flags & PURGE_TXCLEAR) tcflush(fd_, TCOFLUSH);
  if (flags & (PURGE_RXABORT | PURGE_TXABORT)) Wake();
  Leave();
  return TRUE;
}

BOOL PlSerialLine::ModemStatus(DWORD* status) {
  if (!Enter()) return FALSE;
  BOOL ok = TRUE;
  if (HungUp()) {
    SetLastError(ERROR_DEV_NOT_EXIST);
    ok = FALSE;
  } else {
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) == 0) {
      *status = ((bits & TIOCM_CTS) ? MS_CTS_ON : 0) | ((bits & TIOCM_DSR) ? MS_DSR_ON : 0) |
                ((bits & TIOCM_RI) ? MS_RING_ON : 0) | ((bits & TIOCM_CD) ? MS_RLSD_ON : 0);
    } else {
      *status = MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON;  // a pty: a live line
    }
  }
  Leave();
  return ok;
}

BOOL PlSerialLine::Escape(DWORD func) {
  if (!Enter()) return FALSE;
  BOOL ok = TRUE;
  int bit = 0;
  switch (func) {
    case SETDTR:
      bit = TIOCM_DTR;
      (void)::ioctl(fd_, TIOCMBIS, &bit);
      break;
    case CLRDTR:
      bit = TIOCM_DTR;
      (void)::ioctl(fd_, TIOCMBIC, &bit);
      break;
    case SETRTS:
      bit = TIOCM_RTS;
      (void)::ioctl(fd_, TIOCMBIS, &bit);
      break;
    case CLRRTS:
      bit = TIOCM_RTS;
      (void)::ioctl(fd_, TIOCMBIC, &bit);
      break;
    case SETBREAK:
      (void)::ioctl(fd_, TIOCSBRK);
      break;
    case CLRBREAK:
      (void)::ioctl(fd_, TIOCCBRK);
      break;
    case SETXOFF:
      tcflow(fd_, TCIOFF);
      break;
    case SETXON:
      tcflow(fd_, TCION);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      ok = FALSE;
  }
  Leave();
  return ok;
}
