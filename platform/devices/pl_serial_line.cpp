#include "pl_serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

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

// Milliseconds left until a terminal-clock deadline, as a host poll time-out
// of at most 20 ms so that scale changes and manual time are followed.
int PollSlice(uint64_t deadline) {
  if (deadline == UINT64_MAX) return 20;
  uint64_t now = pl_clock_now_ms();
  if (now >= deadline) return 0;
  double scale = pl_clock_scale();
  double host = static_cast<double>(deadline - now) / (scale > 0 ? scale : 1.0);
  return host > 20 ? 20 : static_cast<int>(host) + 1;
}

// The receive side reports input the way a UART with a receive FIFO
// interrupts: once a batch waits, or once the line has been quiet for a
// while (here 48 character times, 1 to 10 ms), and at the latest
// kGatherMaxUs after the first byte. A host line hands bytes over in small
// pieces; reporting each piece would wake the reading program per piece.
constexpr int kRxTrigger = 256;
constexpr long kGatherMaxUs = 20000;

long QuietUs(DWORD baud) {
  if (baud == 0) baud = 9600;
  long us = static_cast<long>(48ull * 10ull * 1000000ull / baud);
  return us < 1000 ? 1000 : us > 10000 ? 10000 : us;
}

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
}

void PlSerialLine::Close() {
  Cancel();
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [this] { return inFlight_ == 0; });
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  fd_ = wakeFd_ = -1;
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
  for (;;) {
    ssize_t n = ::read(fd_, buf, size);
    if (n > 0) {
      *got = static_cast<DWORD>(n);
      break;
    }
    if (n < 0 && errno != EAGAIN && errno != EIO) {
      SetLastError(ERROR_READ_FAULT);
      ok = FALSE;
      break;
    }
    if (immediate || (n < 0 && errno == EIO)) break;  // nothing there / line gone: 0 bytes
    int slice = PollSlice(deadline);
    if (slice == 0) break;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    ::poll(p, 2, slice);
    if (cancelled_) break;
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
    pollfd q[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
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
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // A line that has hung up stays readable; after its one EV_CTS only the
    // wake-up can end the wait.
    int n = reportedHangUp_ ? ::poll(p + 1, 1, -1) : ::poll(p, 2, -1);
    if (n < 0 && errno != EINTR) break;
    if (p[1].revents & POLLIN) {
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
    if (p[0].revents & (POLLHUP | POLLERR)) {
      reportedHangUp_ = true;
      if (mask & EV_CTS) {
        *event = EV_CTS;
        break;
      }
      continue;
    }
    if ((p[0].revents & POLLIN) && (mask & EV_RXCHAR)) {
      GatherInput();
      *event = EV_RXCHAR;
      break;
    }
    if (p[0].revents & POLLIN) {
      // Input nobody asked to hear about: wait for the wake-up only.
      ::poll(p + 1, 1, 20);
    }
  }
  Leave();
  return ok;
}

int PlSerialLine::Available() {
  int avail = 0;
  if (::ioctl(fd_, FIONREAD, &avail) != 0) avail = 0;
  return avail;
}

void PlSerialLine::GatherInput() {
  DWORD baud;
  {
    std::lock_guard<std::mutex> lock(mu_);
    baud = dcb_.BaudRate;
  }
  const long quiet = QuietUs(baud);
  const timespec pause{0, quiet * 1000};
  long waited = 0;
  int before = Available();
  while (before < kRxTrigger && waited < kGatherMaxUs) {
    // Only a wake-up (close, mask change, purge) ends the pause early.
    pollfd w{wakeFd_, POLLIN, 0};
    if (::ppoll(&w, 1, &pause, nullptr) != 0) break;
    waited += quiet;
    int now = Available();
    if (now <= before) break;  // quiet: report what came
    before = now;
  }
}

BOOL PlSerialLine::ClearError(DWORD* errors, COMSTAT* stat) {
  if (!Enter()) return FALSE;
  int avail = 0;
  if (::ioctl(fd_, FIONREAD, &avail) != 0) avail = 0;
  if (errors) *errors = 0;
  if (stat) {
    *stat = COMSTAT{};
    stat->cbInQue = static_cast<DWORD>(avail > 0 ? avail : 0);
  }
  Leave();
  return TRUE;
}

BOOL PlSerialLine::Purge(DWORD flags) {
  if (!Enter()) return FALSE;
  if (flags & PURGE_RXCLEAR) tcflush(fd_, TCIFLUSH);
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
