// "BKL1:" (backlight), "CAM1:" (rear camera) and "STM1:" (the power
// controller: version, ignition, ADC, watchdog, log, reboot, power-off, GPS
// antenna, register writes, and its pass-through UARTs, which echo what is
// written as the controller's loop-back test does), and the power requests.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "drv_drivers.h"
#include "drv_state.h"
#include "pl_replace.h"
#include "pl_terminal_devices.h"

namespace drv {
namespace {

std::string hex(DWORD v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// Copies bytes instead of dereferencing, so the caller's buffer needs no alignment. On false, *v
// is left as it was.
bool read_dword(LPVOID in, DWORD inSize, DWORD* v) {
  if (!in || inSize < sizeof(DWORD)) return false;
  std::memcpy(v, in, sizeof *v);
  return true;
}

// Writes *returned only on success; a missing or short buffer fails before anything is stored.
BOOL put_dword(LPVOID out, DWORD outSize, LPDWORD returned, DWORD v) {
  if (!out || outSize < sizeof(DWORD)) return pl_fail(ERROR_INVALID_PARAMETER);
  std::memcpy(out, &v, sizeof v);
  *returned = sizeof v;
  return TRUE;
}

// A driver whose open contexts carry nothing.
struct PlainDriver : PlStreamDriver {
  // The driver itself serves as the context because a null return means failure. Refusing to open
  // without the shared state lets IoControl use term_state() unchecked.
  void* Open(DWORD, DWORD) override {
    if (!term_state()) return pl_fail(ERROR_NOT_READY, nullptr);
    return this;
  }
  void Close(void*) override {}
};

constexpr DWORD kBklSetLevel = 0x80001100;
constexpr DWORD kBklGetLevel = 0x80001101;
// A level is stored as (level + 1) * 2, so level 4 gives 10.
constexpr DWORD kDefaultBacklight = (4 + 1) * 2;  // level 4

class BacklightDriver : public PlainDriver {
 public:
  // The set call passes its value by pointer with an input length of 0.
  BOOL IoControl(void*, DWORD code, LPVOID in, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) override {
    TermState* s = term_state();
    if (code == kBklSetLevel) {
      if (!in) return pl_fail(ERROR_INVALID_PARAMETER);
      DWORD v;
      // Four bytes are read whatever length was passed, so the caller must point at a whole DWORD.
      std::memcpy(&v, in, sizeof v);
      s->backlight = v;
      // The flag tells a stored 0 from a level never set, for which the get call answers 10.
      s->backlightSet = 1;
      log_line("devices", "BKL1: level value " + std::to_string(v));
      return TRUE;
    }
    if (code == kBklGetLevel) {
      if (!out || outSize < 1) return pl_fail(ERROR_INVALID_PARAMETER);
      // Set takes a DWORD but get returns one byte, so only the low 8 bits come back: 0x10A reads
      // as 0x0A.
      DWORD v = s->backlightSet ? s->backlight.load() : kDefaultBacklight;
      *static_cast<uint8_t*>(out) = static_cast<uint8_t>(v);
      *returned = 1;
      return TRUE;
    }
    return pl_fail(ERROR_INVALID_PARAMETER);
  }
};

constexpr DWORD kCamInit = 0x0101A004;

class CameraDriver : public PlainDriver {
 public:
  BOOL IoControl(void*, DWORD code, LPVOID in, DWORD inSize, LPVOID, DWORD, LPDWORD) override {
    DWORD v;
    // The value has no effect beyond the log, yet an input shorter than a DWORD is refused.
    if (code != kCamInit || !read_dword(in, inSize, &v)) return pl_fail(ERROR_INVALID_PARAMETER);
    log_line("devices", "CAM1: init " + std::to_string(v));
    return TRUE;
  }
};

// These codes have meaning only together with the device: 0x80001001 reads the ignition here but
// is a power-down step on "PIO1:".
constexpr DWORD kStmGetVersion = 0x80001000;
constexpr DWORD kStmGetAcc = 0x80001001;
constexpr DWORD kStmGetAdc = 0x80001002;
constexpr DWORD kStmWatchdog = 0x80001003;
constexpr DWORD kStmPowerOff = 0x80001005;
constexpr DWORD kStmLog = 0x80001007;
constexpr DWORD kStmReboot = 0x80001008;
constexpr DWORD kStmGpsSelect = 0x8000100A;
constexpr DWORD kStmWriteRegister = 0x8000100B;

// An open "STM1:": a control handle, or (opened for reading and writing with
// the UART number 1 or 2 as its share mode) a pass-through UART.
struct StmContext {
  // 0 marks a control handle, on which Read and Write fail.
  int uart = 0;
  // Guards echo and closing, which readers, writers and Cancel touch from different threads.
  std::mutex lock;
  std::condition_variable ready;
  std::deque<uint8_t> echo;
  bool closing = false;
};

class StmDriver : public PlStreamDriver {
 public:
  void* Open(DWORD access, DWORD share) override {
    if (!term_state()) return pl_fail(ERROR_NOT_READY, nullptr);
    auto* c = new StmContext;
    // Both access rights and a share of exactly 1 or 2 are needed; a share of 3, read and write
    // together, gives a control handle.
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE) && (share == 1 || share == 2))
      c->uart = static_cast<int>(share);
    return c;
  }
  void Close(void* ctx) override { delete static_cast<StmContext*>(ctx); }
  void Cancel(void* ctx) override {
    auto* c = static_cast<StmContext*>(ctx);
    std::lock_guard<std::mutex> g(c->lock);
    // Set under the lock, so a reader that has just found nothing to do cannot miss the wake-up
    // and sleep on.
    c->closing = true;
    c->ready.notify_all();
  }
  // Blocks until the loop-back returns bytes; fails once the handle closes.
  BOOL Read(void* ctx, LPVOID buf, DWORD size, LPDWORD got) override {
    auto* c = static_cast<StmContext*>(ctx);
    if (!c->uart) return pl_fail(ERROR_INVALID_FUNCTION);
    std::unique_lock<std::mutex> g(c->lock);
    c->ready.wait(g, [c] { return c->closing || !c->echo.empty(); });
    // Closing wins over queued bytes: whatever is still in echo is not delivered.
    if (c->closing) return pl_fail(ERROR_OPERATION_ABORTED);
    DWORD n = 0;
    auto* p = static_cast<uint8_t*>(buf);
    // Returns what is there without waiting to fill the buffer: 3 queued bytes and a size of 10
    // give 3. Bytes beyond size stay queued for the next read.
    while (n < size && !c->echo.empty()) {
      p[n++] = c->echo.front();
      c->echo.pop_front();
    }
    *got = n;
    return TRUE;
  }
  BOOL Write(void* ctx, LPCVOID buf, DWORD size, LPDWORD put) override {
    auto* c = static_cast<StmContext*>(ctx);
    if (!c->uart) return pl_fail(ERROR_INVALID_FUNCTION);
    if (!buf && size) return pl_fail(ERROR_INVALID_PARAMETER);
    auto* p = static_cast<const uint8_t*>(buf);
    {
      // The lock ends with this block, so a reader is not held up while the log file is written.
      std::lock_guard<std::mutex> g(c->lock);
      c->echo.insert(c->echo.end(), p, p + size);
      c->ready.notify_all();
    }
    log_line("devices", "STM1: UART" + std::to_string(c->uart) + " sent " + std::to_string(size) + " bytes");
    *put = size;
    return TRUE;
  }

  BOOL IoControl(void*, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) override {
    DWORD v = 0;
    switch (code) {
      case kStmGetVersion: {
        auto settings = read_settings("device");
        std::string text = settings.count("stm_version") ? settings["stm_version"] : "STM32 2.05 (emulated)";
        if (!out || outSize == 0) return pl_fail(ERROR_INVALID_PARAMETER);
        // Leaves room for the terminator and caps the text at 127 characters: an outSize of 8
        // gives 7 characters and a zero, and returned is 7. The check above for outSize 0 keeps
        // the subtraction from wrapping.
        DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), std::min<DWORD>(outSize, 128) - 1));
        std::memcpy(out, text.data(), n);
        static_cast<char*>(out)[n] = 0;
        *returned = n;
        return TRUE;
      }
      case kStmGetAcc:
        return put_dword(out, outSize, returned, pl_ignition_on() ? 1 : 0);
      case kStmGetAdc: {
        auto settings = read_settings("device");
        // The leading "0" lets an empty or non-numeric setting read as 0 instead of throwing;
        // "512" becomes "0512", still decimal 512. With no setting the answer is 2048.
        return put_dword(out, outSize, returned,
                         settings.count("adc") ? static_cast<DWORD>(std::stoul("0" + settings["adc"])) : 2048);
      }
      case kStmWatchdog:
      case kStmLog:
      case kStmWriteRegister:
        if (!read_dword(in, inSize, &v)) return pl_fail(ERROR_INVALID_PARAMETER);
        log_line("devices", std::string("STM1: ") +
                                (code == kStmWatchdog ? "watchdog "
                                 : code == kStmLog    ? "log "
                                                      : "register write ") +
                                hex(v));
        return TRUE;
      case kStmGpsSelect:
        if (!in || inSize < 1) return pl_fail(ERROR_INVALID_PARAMETER);
        log_line("devices", std::string("STM1: GPS antenna ") + (*static_cast<uint8_t*>(in) ? "external" : "internal"));
        return TRUE;
      case kStmPowerOff:
        // Only leaves a request for pl_power_take_request to collect; the call returns to the
        // program straight away.
        pl_power_request("off");
        return TRUE;
      case kStmReboot:
        pl_power_request("reboot");
        return TRUE;
      default:
        return pl_fail(ERROR_INVALID_PARAMETER);
    }
  }
};

}  // namespace

PlStreamDriver* backlight_driver() {
  // Built on first call, so it is ready even when drivers are registered during static
  // initialization. All handles share this one object.
  static BacklightDriver d;
  return &d;
}
PlStreamDriver* camera_driver() {
  static CameraDriver d;
  return &d;
}
PlStreamDriver* stm_driver() {
  static StmDriver d;
  return &d;
}

}  // namespace drv

void pl_ignition_set(bool on) {
  // Stored inverted, so a zero field means the ignition is on, as does having no shared state.
  if (drv::TermState* s = drv::term_state()) s->accOff = on ? 0 : 1;
}

bool pl_ignition_on() {
  drv::TermState* s = drv::term_state();
  return !s || !s->accOff;
}

void pl_power_request(const char* what) {
  // There is one request file, so a second request made before the first is taken replaces it.
  pl_replace_file(pl_run_dir() + "/power_request", std::string(what) + "\n");
  drv::log_line("power", std::string("request ") + what);
}

std::string pl_power_take_request() {
  std::string path = pl_run_dir() + "/power_request";
  std::string taken = path + ".taken";
  // Renaming claims the request in one step: a new one written after this goes to the original
  // name and is not deleted below. A failed rename, as when nothing is pending, gives "".
  if (std::rename(path.c_str(), taken.c_str()) != 0) return "";
  char buf[32] = {0};
  if (FILE* f = std::fopen(taken.c_str(), "r")) {
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
    std::fclose(f);
  }
  std::remove(taken.c_str());
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
