// "PIO1:", the GPIO device: pin reads and writes, an event mask and a wait
// that returns on a pin event, the modem's power cycle (through the modem
// simulator's control socket), the power-down steps and the boot version.
#include <cstring>

#include "drv_drivers.h"
#include "drv_state.h"
#include "ipc_modem.h"
#include "pl_platform.h"
#include "pl_terminal_devices.h"

namespace drv {
namespace {

constexpr DWORD kPowerDown1 = 0x80001001;
constexpr DWORD kWaitOnMask = 0x80001002;
constexpr DWORD kModemReset = 0x80001003;
constexpr DWORD kPowerDown2 = 0x80001004;
constexpr DWORD kSetMask = 0x80001005;
constexpr DWORD kBootVersion = 0x80001009;
constexpr DWORD kBootVersionSize = 96;

struct PioContext {
  std::atomic<DWORD> mask{0};
  uint32_t seen = 0;  // pin events up to here were reported or skipped
  std::atomic<bool> closing{false};
};

class PioDriver : public PlStreamDriver {
 public:
  void* Open(DWORD, DWORD) override {
    TermState* s = term_state();
    if (!s) return pl_fail(ERROR_NOT_READY, nullptr);
    auto* c = new PioContext;
    c->seen = s->pinSeq.load();
    return c;
  }
  void Close(void* ctx) override { delete static_cast<PioContext*>(ctx); }
  void Cancel(void* ctx) override {
    static_cast<PioContext*>(ctx)->closing = true;
    wake_word(&term_state()->pinSeq);
  }

  // Each byte holds a pin number on entry and that pin's level on return.
  BOOL Read(void*, LPVOID buf, DWORD size, LPDWORD got) override {
    if (!buf && size) return pl_fail(ERROR_INVALID_PARAMETER);
    auto* p = static_cast<uint8_t*>(buf);
    for (DWORD i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(pl_gpio_level(p[i]));
    *got = size;
    return TRUE;
  }
  // Each byte: a pin number, bit 0x80 set to drive the pin high.
  BOOL Write(void*, LPCVOID buf, DWORD size, LPDWORD put) override {
    if (!buf && size) return pl_fail(ERROR_INVALID_PARAMETER);
    auto* p = static_cast<const uint8_t*>(buf);
    for (DWORD i = 0; i < size; ++i) pl_gpio_set_level(p[i] & 0x7F, (p[i] & 0x80) ? 1 : 0);
    *put = size;
    return TRUE;
  }

  BOOL IoControl(void* ctx, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) override {
    auto* c = static_cast<PioContext*>(ctx);
    switch (code) {
      case kSetMask: {
        if (!in || inSize < sizeof(DWORD)) return pl_fail(ERROR_INVALID_PARAMETER);
        DWORD mask;
        std::memcpy(&mask, in, sizeof mask);
        c->mask = mask;
        if (out && outSize >= sizeof(DWORD)) {
          std::memcpy(out, &mask, sizeof mask);
          *returned = sizeof(DWORD);
        }
        return TRUE;
      }
      case kWaitOnMask:
        if (!out || outSize < sizeof(DWORD)) return pl_fail(ERROR_INVALID_PARAMETER);
        return wait(c, out, returned);
      case kModemReset: {
        std::string answer = ipc::modem_command("reset");
        log_line("devices", "PIO1: modem reset" + (answer.empty() ? std::string(" (no modem)") : " " + answer));
        if (answer.rfind("OK", 0) != 0) return pl_fail(ERROR_NOT_READY);
        return TRUE;
      }
      case kPowerDown1:
      case kPowerDown2:
        log_line("power", code == kPowerDown1 ? "PIO1: power-down step 1" : "PIO1: power-down step 2");
        return TRUE;
      case kBootVersion: {
        if (!out || outSize < kBootVersionSize) return pl_fail(ERROR_INSUFFICIENT_BUFFER);
        auto settings = read_settings("device");
        std::string text = settings.count("boot_version") ? settings["boot_version"] : "BOOT 1.02 (emulated)";
        std::memset(out, 0, kBootVersionSize);
        std::memcpy(out, text.data(), std::min<size_t>(text.size(), kBootVersionSize - 1));
        *returned = kBootVersionSize;
        return TRUE;
      }
      default:
        return pl_fail(ERROR_INVALID_PARAMETER);
    }
  }

 private:
  // Blocks until a pin event in the mask happened since the last wait (or the
  // open), and reports the events' bits. A close of the handle ends it with
  // ERROR_OPERATION_ABORTED.
  BOOL wait(PioContext* c, LPVOID out, LPDWORD returned) {
    TermState* s = term_state();
    for (;;) {
      if (c->closing) return pl_fail(ERROR_OPERATION_ABORTED);
      uint32_t now = s->pinSeq.load();
      DWORD bits = 0;
      uint32_t from = now - c->seen > 64 ? now - 64 : c->seen;
      for (uint32_t n = from + 1; n != now + 1; ++n) bits |= s->pinRing[n % 64];
      c->seen = now;
      bits &= c->mask;
      if (bits) {
        std::memcpy(out, &bits, sizeof bits);
        *returned = sizeof bits;
        return TRUE;
      }
      wait_word(&s->pinSeq, now, 250);
    }
  }
};

}  // namespace

PlStreamDriver* pio_driver() {
  static PioDriver d;
  return &d;
}

}  // namespace drv

DWORD pl_gpio_event_bit(int pin) {
  switch (pin) {
    case 0:
    case 1:
    case 2:
    case 3:
      return 0x08u << pin;
    case PL_PIN_REVERSE:
      return 0x04;
    case 4:
      return 0x01;
    case 10:
      return 0x02;
    case 31:
      return 0x80;
    default:
      return 0;
  }
}

int pl_gpio_level(int pin) {
  drv::TermState* s = drv::term_state();
  if (!s || pin < 0 || pin > 255) return 1;
  return __atomic_load_n(&s->pinLow[pin], __ATOMIC_ACQUIRE) ? 0 : 1;
}

bool pl_gpio_set_level(int pin, int level) {
  drv::TermState* s = drv::term_state();
  if (!s || pin < 0 || pin > 255) return false;
  uint8_t low = level ? 0 : 1;
  {
    drv::SharedLock lock("terminal.state");
    if (__atomic_load_n(&s->pinLow[pin], __ATOMIC_ACQUIRE) == low) return true;
    __atomic_store_n(&s->pinLow[pin], low, __ATOMIC_RELEASE);
    DWORD bit = pl_gpio_event_bit(pin);
    if (bit) {
      uint32_t n = s->pinSeq.load() + 1;
      s->pinRing[n % 64] = bit;
      s->pinSeq.store(n);
    }
  }
  drv::log_line("devices", "PIO1: pin " + std::to_string(pin) + " level " + std::to_string(level ? 1 : 0));
  drv::wake_word(&s->pinSeq);
  return true;
}
