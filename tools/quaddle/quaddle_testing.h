// Test support of the factory test: a scripted MiddleWare that records each
// call with its arguments, and a fixture that opens the dialog modeless and
// presses its buttons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cl_testing.h"
#include "pl_platform.h"
#include "quaddle_dlg.h"
#include "quaddle_resource.h"

namespace qtest {

// Runs the real dialog against a MiddleWare made of lambdas. Scripted() builds the table of them;
// they answer from the global g or with fixed values, and those that act write their calls into
// it. DialogTest hands the table's address to the dialog, drives it with window messages and reads
// the results back from its controls. SetUp renews g, so a test fills it in its own body, before
// the action that needs it, and compares g.calls or a control's text afterwards.
struct Message {
  std::string number, text;
};

// What the scripted MiddleWare answers, and the calls it saw ("Name arg ...").
struct Script {
  std::vector<std::string> calls;
  std::deque<Message> inbox;  // MessageRead takes these in turn
  std::string phone = "01099998888";
  std::string version = "T1.0";
  int volume = 3, gain = 4;
};
// Inline, so the sources that include this header share one object; the lambdas capture nothing
// and reach it by name.
inline Script g;

inline void Call(const std::string& s) { g.calls.push_back(s); }
inline std::string S(int v) { return std::to_string(v); }

inline QuaddleMiddleWare Scripted() {
  QuaddleMiddleWare mw;
  // A fixed client number, easy to recognise in the records when the dialog passes it back, as in
  // "HangUp 7".
  mw.RegisterClient = [](HWND) { return 7; };
  mw.DeregisterClient = [](int c) { return Call("DeregisterClient " + S(c)), 1; };
  mw.MessageSendEx = [](int c, const char* n, const char* t, int e, const char* cb) {
    return Call("MessageSendEx " + S(c) + " " + n + " " + t + " " + S(e) + " [" + cb + "]"), 1;
  };
  mw.MessageRead = [](int c, char* n, char* t) {
    Call("MessageRead " + S(c));
    if (g.inbox.empty()) return -1;
    Message m = g.inbox.front();
    g.inbox.pop_front();
    // At most 15 characters and a zero for the number, 80 and a zero for the text, which fit the
    // 16 and 84 bytes OnSmsReceived provides.
    snprintf(n, 16, "%s", m.number.c_str());
    snprintf(t, 81, "%s", m.text.c_str());
    return static_cast<int>(g.inbox.size());
  };
  mw.ModemRssi = [] { return -80; };
  // The pointer goes into g.phone and holds until that string changes or SetUp renews g.
  mw.PhoneNumber = [](int) { return g.phone.c_str(); };
  mw.DataConnect = [](int c) { return Call("DataConnect " + S(c)), 1; };
  mw.DataDisconnect = [](int c) { return Call("DataDisconnect " + S(c)), 1; };
  mw.ModemEcIo = [] { return -5; };
  mw.ModemStatus = [] { return 1; };
  mw.ModemRegistration = [] { return 4; };
  mw.Dial = [](int c, const char* n) { return Call("Dial " + S(c) + " " + n), 1; };
  mw.Answer = [](int c) { return Call("Answer " + S(c)), 1; };
  mw.HangUp = [](int c) { return Call("HangUp " + S(c)), 1; };
  mw.SystemPower = [](int c, int m) { return Call("SystemPower " + S(c) + " " + S(m)), 1; };
  mw.QueryGpsData = [](int c, int p) { return Call("QueryGpsData " + S(c) + " " + S(p)), 1; };
  mw.GpsReset = [](int c, int t) { return Call("GpsReset " + S(c) + " " + S(t)), 1; };
  mw.PaySystemOn = [](int c) { return Call("PaySystemOn " + S(c)), 1; };
  mw.PaySystemOff = [](int c) { return Call("PaySystemOff " + S(c)), 1; };
  mw.TerminalVersion = [] { return g.version.c_str(); };
  mw.ModemVolume = [](int c, int l) { return Call("ModemVolume " + S(c) + " " + S(l)), 1; };
  mw.ModemMicGain = [](int c, int l) { return Call("ModemMicGain " + S(c) + " " + S(l)), 1; };
  mw.GetModemVolume = [] { return g.volume; };
  mw.GetModemMicGain = [] { return g.gain; };
  mw.SaveLogFile = [](int c) { return Call("SaveLogFile " + S(c)), 1; };
  mw.DTMFSend = [](int c, char d) { return Call("DTMFSend " + S(c) + " " + std::string(1, d)), 1; };
  mw.DataOption = [](int c, int o) { return Call("DataOption " + S(c) + " " + S(o)), 1; };
  return mw;
}

inline std::string ReadHost(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A device log of the emulated terminal (devices, sound, power ...).
inline std::string DeviceLog(const char* name) { return ReadHost(pl_run_dir() + "/log/" + name + ".log"); }

class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QuaddleRegisterResources(); }
  void SetUp() override {
    g = Script{};
    pl_clock_set_manual(false);
  }
  void TearDown() override {
    Close();
    cltest::Pump();
    pl_clock_set_scale(1);
  }
  // Opens the dialog with the scripted MiddleWare, or with none bound.
  void Open(bool withMiddleWare = true) {
    mw_ = withMiddleWare ? Scripted() : QuaddleMiddleWare{};
    // The dialog gets the address of mw_, a member that outlives it. dlg_ is set before Create is
    // checked, so TearDown frees it even when the assertion fails.
    dlg_ = new CFactoryTestDlg(nullptr, &mw_);
    ASSERT_TRUE(dlg_->Create(IDD_QUADDLE_DIALOG));
    cltest::Pump();
  }
  void Close() {
    // Lets a test close the dialog itself; TearDown then finds nothing to close.
    if (!dlg_) return;
    dlg_->DestroyWindow();
    delete dlg_;
    dlg_ = nullptr;
  }
  // SendMessage returns after the handler has run; what the handler posts still needs the messages
  // pumped.
  void Press(int id) { dlg_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id))); }
  void Select(int id, int index) {
    ::SendMessage(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE of its own, so the notification a user's choice would
    // bring is sent by hand.
    dlg_->SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
  }
  HWND Item(int id) { return ::GetDlgItem(*dlg_, id); }
  CString Text(int id) {
    CString s;
    dlg_->GetDlgItemText(id, s);
    return s;
  }
  void SetText(int id, LPCWSTR text) { dlg_->SetDlgItemText(id, text); }
  bool Enabled(int id) { return ::IsWindowEnabled(Item(id)) != FALSE; }
  // Handles the dialog's messages until box id shows text.
  bool WaitText(int id, const CString& text, DWORD ms = 10000) {
    // Suits text that comes from the reader thread, which reaches its box some time after the
    // action.
    return cltest::PumpUntil([&] { return Text(id) == text; }, ms);
  }
  QuaddleMiddleWare mw_;
  CFactoryTestDlg* dlg_ = nullptr;
};

}  // namespace qtest
