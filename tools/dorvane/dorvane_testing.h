// Test support for the self-diagnosis program: a scripted MiddleWare whose
// calls are recorded and whose broadcasts and data-call states go to the
// registered page as MiddleWare would post them, the program folder in the
// registry, and reading the pages' controls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cl_testing.h"
#include "dorvane_middleware.h"
#include "dorvane_resource.h"
#include "pl_platform.h"
#include "shared/messages.h"
#include "shared/registry_keys.h"

namespace dorvane_test {

struct Script {
  std::string serial = "S1234567890ABCD";
  std::string phone = "01012345678";
  int rssi = -80;
  int ecio = -5;
  int status = 1;
  int registration = 1;
  int dialResult = 1;
  bool callAnswers = true;    // the call connects (DS_CONNECT), then ends
  bool hangUpReports = true;  // the hang-up brings DS_NOCARRIER
  int dataResult = 1;
  bool dataComesUp = true;  // DataConnect brings state 1, else state 0
  GpsPosition gps{};
  int gpsReads = 0;
  std::vector<std::string> calls;
  HWND modemWindow = nullptr;
};
inline Script g;

inline void Post(const wchar_t* name, WPARAM w, LPARAM l) {
  ::PostMessage(g.modemWindow, RegisterWindowMessage(name), w, l);
}

inline const char* PhoneNumber(int) { return g.phone.c_str(); }
inline const char* Serial() { return g.serial.c_str(); }
inline int Rssi() { return g.rssi; }
inline int EcIo() { return g.ecio; }
inline int Status() { return g.status; }
inline int Registration() { return g.registration; }
inline int RegisterModem(HWND w) {
  g.modemWindow = w;
  return 7;
}
inline int RegisterGps(HWND) { return 8; }
inline int Deregister(int client) {
  g.calls.push_back("DeregisterClient " + std::to_string(client));
  return 1;
}
inline int Dial(int client, const char* n) {
  g.calls.push_back("Dial " + std::to_string(client) + " " + n);
  if (g.dialResult) {
    if (g.callAnswers)
      Post(msg::kKorvexBroadcast, msg::kDsConnect, 0);
    else
      Post(msg::kKorvexBroadcast, msg::kDsNoCarrier, 0);
  }
  return g.dialResult;
}
inline int HangUp(int client) {
  g.calls.push_back("HangUp " + std::to_string(client));
  if (g.hangUpReports) Post(msg::kKorvexBroadcast, msg::kDsNoCarrier, 0);
  return 1;
}
inline int DataConnect(int client) {
  g.calls.push_back("DataConnect " + std::to_string(client));
  if (g.dataResult) Post(msg::kKorvexRasConnect, g.dataComesUp ? msg::kDataConnected : msg::kDataDown, 0);
  return g.dataResult;
}
inline int DataDisconnect(int client) {
  g.calls.push_back("DataDisconnect " + std::to_string(client));
  Post(msg::kKorvexRasConnect, msg::kDataDown, 0);
  return 1;
}
inline int DataOption(int, int) { return 1; }
inline int GpsReset(int client, int type) {
  g.calls.push_back("GpsReset " + std::to_string(client) + " " + std::to_string(type));
  g.gpsReads = 0;
  return 1;
}
inline int GetGpsData(GpsPosition* out) {
  ++g.gpsReads;
  *out = g.gps;
  return 1;
}

inline bool Called(const std::string& call) { return std::find(g.calls.begin(), g.calls.end(), call) != g.calls.end(); }

inline void SetProgramPath(const wchar_t* folder) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, regkeys::kKorvex, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (folder) {
    RegSetValueEx(key, regkeys::kProgramPath, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                  static_cast<DWORD>((wcslen(folder) + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValue(key, regkeys::kProgramPath);
  }
  RegCloseKey(key);
}

inline CString Text(HWND dlg, int id) {
  wchar_t buf[1024] = {0};
  ::GetWindowText(::GetDlgItem(dlg, id), buf, 1024);
  return CString(buf);
}
inline bool Enabled(HWND dlg, int id) { return ::IsWindowEnabled(::GetDlgItem(dlg, id)) != FALSE; }
inline void Press(HWND dlg, int id) { ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// A second of the pages' timers passes in a millisecond.
constexpr DWORD kPatience = 20000000;

class DorvaneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DorvaneRegisterResources(); }
  void SetUp() override {
    g = Script{};
    modem_.PhoneNumber = PhoneNumber;
    modem_.ModemRegistration = Registration;
    modem_.ModemRssi = Rssi;
    modem_.ModemEcIo = EcIo;
    modem_.Dial = Dial;
    modem_.HangUp = HangUp;
    modem_.RegisterClient = RegisterModem;
    modem_.DeregisterClient = Deregister;
    modem_.ModemStatus = Status;
    modem_.ManufactureSerialNumber = Serial;
    modem_.DataConnect = DataConnect;
    modem_.DataDisconnect = DataDisconnect;
    modem_.DataOption = DataOption;
    gps_.GpsReset = GpsReset;
    gps_.GetGpsData = GetGpsData;
    gps_.RegisterClient = RegisterGps;
    gps_.DeregisterClient = Deregister;
    DorvaneUseScripted(&modem_, &gps_);
    pl_clock_set_manual(false);
    pl_clock_set_scale(1000);
    CreateDirectory(L"\\Programs", nullptr);
    SetProgramPath(L"\\Programs");
  }
  void TearDown() override {
    cltest::Pump();
    DorvaneUseScripted(nullptr, nullptr);
    pl_clock_set_scale(1);
  }
  DorvaneModemMw modem_;
  DorvaneGpsMw gps_;
};

}  // namespace dorvane_test
