// Fakes for the modem engine's tests: a host with a manual clock that
// records what is written to the modem, and a notifier that records every
// notification as one text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "modem_engine.h"

// The fields down to now are what the host answers, set by the test; the ones after it record what
// the engine did. A new host has its port closed, which ModemFixture changes in its constructor.
class FakeModemHost : public ModemHost {
 public:
  bool portOpen = false;
  bool openSucceeds = true;
  bool statusOk = true;
  bool devicePresent = true;
  bool commandEvent = false;
  bool busy = false;
  bool setTimeOk = true;
  // Moves only when a test changes it. Sleep leaves it alone, so a wait inside the engine takes no
  // time on this clock.
  DWORD now = 100000;
  int opens = 0;
  int closes = 0;
  int powerCycles = 0;
  int dataHangUps = 0;
  std::vector<DWORD> sleeps;
  std::vector<SYSTEMTIME> times;
  std::string written;

  bool PortIsOpen() override { return portOpen; }
  bool PortOpen() override {
    // Counts attempts, not successes: with openSucceeds false, seven tries give opens 7 while
    // portOpen stays false.
    ++opens;
    portOpen = openSucceeds;
    return portOpen;
  }
  void PortClose() override {
    // Only the closing of an open port is counted, so a second close in a row leaves closes as it
    // was.
    if (portOpen) ++closes;
    portOpen = false;
  }
  int PortWrite(const char* data, int count) override {
    written.append(data, count);
    return count;
  }
  bool PortStatusOk() override { return statusOk; }
  bool PortDevicePresent() override { return devicePresent; }
  // Only raises the flag; the engine is not entered from here. Two calls before the next Pump
  // merge into one, as with an event that is already set.
  void SetCommandEvent() override { commandEvent = true; }
  DWORD TickCount() override { return now; }
  void Sleep(DWORD ms) override { sleeps.push_back(ms); }
  bool SetLocalTime(const SYSTEMTIME& st) override {
    // Recorded even when setTimeOk is false, so a test can see an attempt that was refused.
    times.push_back(st);
    return setTimeOk;
  }
  bool PowerCycleModem() override {
    ++powerCycles;
    return true;
  }
  bool DataCallBusy() override { return busy; }
  void HangUpDataForDial() override { ++dataHangUps; }
};

class RecordingNotifier : public AgentNotifier {
 public:
  std::vector<std::string> notes;
  ModemInfo lastInfo;
  CaiInfo lastCai;
  CallerNumberRecord lastRecord;

  // Joins the notes with single spaces and empties the list, so the next call returns just what
  // came later, or "" when nothing did.
  std::string Take() {
    std::string out;
    for (const std::string& n : notes) out += (out.empty() ? "" : " ") + n;
    notes.clear();
    return out;
  }
  void NotifyServiceState(int state) override { Add("ServiceState(%d)", state); }
  void NotifyCaiInfo(const CaiInfo& info) override {
    lastCai = info;
    Add("Cai(%d,%d,%d,%d)", info.token1, info.rssi, info.ecio, info.token13);
  }
  void NotifyModemInfo(const ModemInfo& info, int fields) override {
    lastInfo = info;
    Add("ModemInfo(%d)", fields);
  }
  void NotifySmsReceived(const char* number, const char* text, int stored) override {
    notes.push_back("Sms(" + std::string(number) + "," + text + "," + std::to_string(stored) + ")");
  }
  void NotifySmsStored() override { notes.push_back("SmsStored"); }
  void NotifySmsDeleted() override { notes.push_back("SmsDeleted"); }
  void NotifySmsSendResult(int result) override { Add("SmsResult(%d)", result); }
  void NotifyVoiceCall(int kind, uint32_t value, const CallerNumberRecord* record) override {
    // A null record leaves lastRecord from an earlier call in place.
    if (record) lastRecord = *record;
    Add("Voice(%d,%X)", kind, value);
  }
  // Both values print as upper-case hex without a prefix: 0x400 and 0x40A give "Error(400,40A)".
  void NotifyError(uint32_t code, uint32_t detail) override { Add("Error(%X,%X)", code, detail); }
  void NotifyAudioLevel(int volume, int gain) override { Add("Audio(%d,%d)", volume, gain); }
  void NotifyModemReset() override { notes.push_back("Reset"); }

 private:
  template <typename... A>
  void Add(const char* fmt, A... a) {
    // Longer texts are cut to 95 characters. The SMS note has no bounded length and is therefore
    // built as a std::string instead.
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a...);
    notes.push_back(buf);
  }
};

// An engine with an open port; Pump plays the event thread and the window
// thread: each set command event leads to one OnAtCommand.
struct ModemFixture {
  FakeModemHost host;
  RecordingNotifier notes;
  // Declared after host and notes because it takes their addresses: it is built last and destroyed
  // first.
  ModemEngine engine{&host, &notes};

  ModemFixture() { host.portOpen = true; }
  void Pump() {
    while (host.commandEvent) {
      // Cleared before the call, so an event raised inside OnAtCommand survives and brings another
      // round. Clearing it afterwards would lose that event.
      host.commandEvent = false;
      engine.OnAtCommand();
    }
  }
  void Feed(const std::string& bytes) {
    engine.OnModemData(bytes.data(), bytes.size());
    Pump();
  }
  // Sends a command and leaves it awaiting its result.
  void Await(const AtCommand& cmd) {
    engine.QueueAtCommand(cmd);
    Pump();
    host.written.clear();
  }
  void Await(int id) { Await(AtCommand{id, {}, 0}); }
  std::string Written() {
    std::string w = std::move(host.written);
    // A moved-from string has no specified content, so it is emptied explicitly.
    host.written.clear();
    return w;
  }
  // Sends n queued commands, answering each with "OK"; returns what was sent.
  std::string SendAnsweringOk(int n) {
    std::string sent;
    // Feed pumps too, so whatever the last "OK" releases is already in host.written when the loop
    // ends and shows up in the next Written.
    for (int i = 0; i < n; ++i) {
      Pump();
      sent += Written();
      Feed("\r\nOK\r\n");
    }
    return sent;
  }
  // Writes the engine's state directly, so no service state notification lands in notes.
  void InService() {
    engine.state().ServiceState = SERVICE_IN;
    std::snprintf(engine.state().modemInfo.ownNumber, 24, "%s", "01099998888");
  }
};
