/*
 * Asks the modem simulator for its signal about once a second on a detached thread and passes it
 * to the Launcher as two floats. The loop remembers the last window and values it delivered, so a
 * steady signal sends nothing.
 */
#include <cstdio>
#include <thread>

#include "modem_sim_client.h"
#include "pl_platform.h"
#include "shared/messages.h"
#include "shared/window_names.h"
#include "standin_extras.h"

namespace {

constexpr DWORD kPollMs = 1000;  // terminal time between looks at the modem
constexpr float kNoRssi = -128.0f;
constexpr float kNoEcio = -31.0f;

struct Signal {
  float rssi = kNoRssi;
  float ecio = kNoEcio;
  bool operator!=(const Signal& o) const { return rssi != o.rssi || ecio != o.ecio; }
};

// The modem simulator's signal from its "status" answer
// ("OK power=on rssi=-75 ecio=-6 ..."); no signal when it is off or away.
Signal ReadSignal() {
  std::string reply = ModemSimCommand(pl_run_dir() + "/modem_sim.sock", "status");
  Signal s;
  int rssi = 0, ecio = 0;
  // Both numbers must parse, else s keeps its no-signal defaults: "OK power=on rssi=-75 ecio=-6"
  // gives -75 and -6.
  if (reply.rfind("OK power=on ", 0) == 0 &&
      std::sscanf(reply.c_str(), "OK power=on rssi=%d ecio=%d", &rssi, &ecio) == 2) {
    s.rssi = static_cast<float>(rssi);
    s.ecio = static_cast<float>(ecio);
  }
  return s;
}

void Report() {
  // Null matches no window, so the first Launcher found gets a record even without a signal.
  HWND sentTo = nullptr;
  Signal sent;
  for (;;) {
    Signal now = ReadSignal();
    HWND launcher = FindWindow(nullptr, names::kLauncher);
    if (launcher && (launcher != sentTo || now != sent)) {
      float data[2] = {now.rssi, now.ecio};
      COPYDATASTRUCT cds{};
      cds.dwData = msg::kCopyCdmaStatus;
      cds.cbData = sizeof data;
      cds.lpData = data;
      DWORD_PTR result = 0;
      // Remembered only after delivery, so a send that fails or times out is repeated at the next
      // poll.
      if (SendMessageTimeout(launcher, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 1000,
                             &result)) {
        sentTo = launcher;
        sent = now;
      }
    }
    Sleep(kPollMs);
  }
}

}  // namespace

void StartCallStatusReports() { std::thread(Report).detach(); }
