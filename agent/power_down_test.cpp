// The power-down's order against a fake host, and its platform steps on the
// emulated storage and fake power devices.
#include "power_down.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gpio_device.h"
#include "pl_platform.h"

namespace {

// Keeps simulated time: Sleep moves now forward at once, so the tests take no real seconds. The
// action steps and sleeps are recorded in order, while AccOff, Now and DataCallBusy leave no trace
// in steps.
class FakePowerHost : public PowerDownHost {
 public:
  bool accOff = true;
  DWORD now = 50000;
  int busyFor = 0;  // DataCallBusy answers true this many times
  std::vector<std::string> steps;

  bool AccOff() override { return accOff; }
  DWORD Now() override { return now; }
  void Sleep(DWORD ms) override {
    now += ms;
    steps.push_back("sleep" + std::to_string(ms));
  }
  void DeInitAgent() override { steps.push_back("deinit"); }
  void HangUpData() override { steps.push_back("hangup"); }
  void StartCloseNavigation() override { steps.push_back("closenav"); }
  void CloseTaskWindows() override { steps.push_back("closetasks"); }
  void TerminateProcesses() override { steps.push_back("terminate"); }
  void DismountStorage() override { steps.push_back("dismount"); }
  // The count drops after the comparison: with busyFor 2 the answers are true, true, then false
  // from there on.
  bool DataCallBusy() override { return busyFor-- > 0; }
  // The time is part of the entry, so a test can see how long the sequence took from its start at
  // 50000.
  void PowerOff() override { steps.push_back("poweroff@" + std::to_string(now)); }
  void WaitForPowerLoss() override { steps.push_back("wait"); }
};

TEST(PowerDown, IgnitionBackOnDoesNothing) {
  FakePowerHost host;
  host.accOff = false;
  EXPECT_FALSE(PowerDown(host));
  EXPECT_TRUE(host.steps.empty());
}

TEST(PowerDown, StepsInOrder) {
  FakePowerHost host;
  EXPECT_TRUE(PowerDown(host));
  EXPECT_EQ(host.steps,
            (std::vector<std::string>{"deinit", "hangup", "closenav", "sleep1000", "closetasks", "sleep1000",
                                      "terminate", "sleep1000", "dismount", "sleep1000", "poweroff@54000", "wait"}));
}

TEST(PowerDown, BusyHangUpDelaysPowerOffAtMostFourteenSecondsFromTheStart) {
  FakePowerHost host;
  // More busy answers than the limit allows, so time has to end the loop. At 64000 exactly 14000
  // ms have passed, which is not more than the limit; the next check, at 65000, breaks off.
  host.busyFor = 100;
  PowerDown(host);
  // 4 s of steps, then one-second waits until more than 14 s have passed.
  EXPECT_EQ(host.steps[host.steps.size() - 2], "poweroff@65000");
}

TEST(PowerDown, HangUpEndingEarlyCutsTheWaitShort) {
  FakePowerHost host;
  host.busyFor = 2;
  PowerDown(host);
  // The last step is "wait", so the power-off is the one before it. Four seconds of pauses and two
  // busy seconds lead from 50000 to 56000.
  EXPECT_EQ(host.steps[host.steps.size() - 2], "poweroff@56000");
}

TEST(PowerDown, KeepListIsCaseInsensitiveOnTheExeName) {
  for (const wchar_t* name : {L"agent.exe", L"NK.EXE", L"servicesd.exe", L"uDevice.exe"})
    EXPECT_TRUE(IsKeptProcess(name));
  // The last three names show that the match is on the full name: a missing extension, an added
  // one and an empty name all fail.
  for (const wchar_t* name : {L"Launcher.exe", L"Lintor.exe", L"agent", L"AGENT.EXE.bak", L""})
    EXPECT_FALSE(IsKeptProcess(name));
}

std::string ReadRunFile(const char* name) {
  // A file that does not exist reads as an empty string, and the caller's search then fails.
  std::ifstream in(pl_run_dir() + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PowerDown, DismountStorageDismountsPartitionThenStore) {
  DismountStorage();
  std::string lines = ReadRunFile("dismounted");
  size_t part = lines.find("DSK2: Part00");
  ASSERT_NE(part, std::string::npos) << lines;
  // The search starts at the partition's entry, so the store's must come later. The line end in
  // the pattern keeps it from matching "DSK2: Part00" itself.
  EXPECT_NE(lines.find("DSK2:\n", part), std::string::npos) << lines;
}

class FakePowerDevice : public PlStreamDriver {
 public:
  std::vector<std::string>* log;
  std::string name;
  FakePowerDevice(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  void* Open(DWORD access, DWORD) override {
    log->push_back(name + " open " + std::to_string(access));
    // A non-null value tells the platform that the open succeeded.
    return this;
  }
  void Close(void*) override { log->push_back(name + " close"); }
  BOOL IoControl(void*, DWORD code, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %08X", name.c_str(), static_cast<unsigned>(code));
    log->push_back(buf);
    return TRUE;
  }
};

TEST(PowerDown, PowerOffRequestsInOrder) {
  std::vector<std::string> log;
  FakePowerDevice pio(&log, "PIO1"), stm(&log, "STM1");
  pl_register_driver(L"PIO1:", &pio);
  pl_register_driver(L"STM1:", &stm);
  PowerOffDevices();
  // The drivers are local objects, so they are unregistered before the test ends and they are
  // destroyed.
  pl_unregister_driver(L"PIO1:");
  pl_unregister_driver(L"STM1:");
  EXPECT_EQ(log, (std::vector<std::string>{"PIO1 open 0", "STM1 open 0", "PIO1 80001001", "PIO1 80001004",
                                           "STM1 80001005", "PIO1 close", "STM1 close"}));
}

// Both opens fail here, so the test passes if no request or close is attempted on a bad handle in
// a way that crashes.
TEST(PowerDown, PowerOffWithoutDevicesGoesOnSilently) { PowerOffDevices(); }

}  // namespace
