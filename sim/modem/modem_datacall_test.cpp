// The dial-up data call against the modem simulator: the modem's state
// (switched off, SIM locked, out of service) and its data-call result decide
// the RAS states a notifier window is told, and a connected call ends when
// the modem ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "modem_sim_client.h"
#include "pl_platform.h"
#include "pl_ras.h"
#include "ras_testing.h"
#include "windows.h"

namespace {

const wchar_t* kEntry = L"Korvex COM1";
using rastest::Event;
using rastest::join;
using rastest::kConnecting;
using rastest::kDialling;

class ModemDataCall : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("TERMINAL_BIN");
    ASSERT_TRUE(bin) << "TERMINAL_BIN not set";
    ASSERT_TRUE(sim.Start(bin, pl_run_dir(), 200, 1.0));
    RASENTRY e{};
    e.dwSize = sizeof e;
    DWORD size = sizeof e;
    ASSERT_EQ(RasGetEntryProperties(nullptr, L"", &e, &size, nullptr, nullptr), 0u);
    wcscpy(e.szDeviceType, RASDT_Modem);
    wcscpy(e.szDeviceName, kEntry);
    wcscpy(e.szLocalPhoneNumber, L"1501");
    ASSERT_EQ(RasSetEntryProperties(nullptr, kEntry, &e, sizeof e, nullptr, 0), 0u);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"MODEMDATA";
    RegisterClass(&wc);
    window = CreateWindow(L"MODEMDATA", L"notifier", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
  }
  void TearDown() override {
    if (conn) RasHangUp(conn);
    DestroyWindow(window);
    sim.Stop();
  }
  void Dial() {
    if (conn) RasHangUp(conn);
    conn = nullptr;
    RASDIALPARAMS p{};
    p.dwSize = sizeof p;
    wcscpy(p.szEntryName, kEntry);
    wcscpy(p.szPhoneNumber, L"1501");
    ASSERT_EQ(RasDial(nullptr, nullptr, &p, RAS_NOTIFIER_HWND, window, &conn), 0u);
  }
  // The notifier's events up to and including the first with state last.
  std::vector<Event> EventsUntil(unsigned last) {
    std::vector<Event> got;
    MSG m;
    while (GetMessage(&m, window, 0, 0)) {
      if (m.message != WM_RASDIALEVENT) continue;
      got.emplace_back((unsigned)m.wParam, (unsigned)m.lParam);
      if (m.wParam == last) break;
    }
    return got;
  }
  // Waits (up to 10 s) until the simulator's status holds text.
  bool SimStatusHas(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (sim.Command("status").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  ModemSimProcess sim;
  HWND window = nullptr;
  HRASCONN conn = nullptr;
};

TEST_F(ModemDataCall, ModemStateAndResultDecideTheDial) {
  struct Case {
    const char* set;
    const char* restore;
    unsigned error;
    const char* status;  // what the modem's status then tells
  } cases[] = {
      {"signal none", "signal default", ERROR_PORT_NOT_AVAILABLE, "service=none"},
      {"creg 0", "creg 1", ERROR_PORT_NOT_AVAILABLE, "service=none"},  // not registered
      {"lock 1", "unlock", ERROR_PORT_NOT_AVAILABLE, "sim=locked"},
      {"power off", "power on", ERROR_PORT_NOT_AVAILABLE, "power=off"},
      {"fault silence", "fault none", ERROR_PORT_NOT_AVAILABLE, "power=off"},  // answers nothing: off
      {"data-result busy", "data-result connect", ERROR_LINE_BUSY, "power=on rssi=-75 ecio=-6 service=in"},
      {"data-result nocarrier", "data-result connect", ERROR_NO_CARRIER, "service=in sim=ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_EQ(sim.Command(c.set), "OK");
    EXPECT_TRUE(SimStatusHas(c.status)) << sim.Command("status");
    Dial();
    EXPECT_EQ(EventsUntil(RASCS_Disconnected), join(kDialling, {{RASCS_Disconnected, c.error}}));
    ASSERT_EQ(sim.Command(c.restore), "OK");
  }
  EXPECT_TRUE(SimStatusHas("power=on rssi=-75 ecio=-6 service=in sim=ready"));
  Dial();
  EXPECT_EQ(EventsUntil(RASCS_Connected), join(kDialling, kConnecting));
  EXPECT_TRUE(SimStatusHas("data=up"));
  EXPECT_EQ(RasHangUp(conn), 0u);
  conn = nullptr;
  EXPECT_TRUE(SimStatusHas("data=idle"));  // the hang-up reached the modem
}

TEST_F(ModemDataCall, ConnectedCallEndsWhenTheModemEndsIt) {
  struct Case {
    const char* before;  // before the dial
    const char* after;   // once connected
  } cases[] = {
      {"data-result drop 300", ""},
      {"data-result connect", "data-drop"},
      {"data-result connect", "reset"},
      {"data-result connect", "power off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " / " + c.after);
    ASSERT_TRUE(SimStatusHas("power=on"));  // back from an earlier reset
    ASSERT_EQ(sim.Command(c.before), "OK");
    Dial();
    EXPECT_EQ(EventsUntil(RASCS_Connected), join(kDialling, kConnecting));
    if (*c.after) {
      ASSERT_EQ(sim.Command(c.after), "OK");
    }
    EXPECT_EQ(EventsUntil(RASCS_Disconnected), (std::vector<Event>{{RASCS_Disconnected, ERROR_REMOTE_DISCONNECTION}}));
    EXPECT_TRUE(SimStatusHas("data=idle"));
    sim.Command("power on");
  }
}

}  // namespace
