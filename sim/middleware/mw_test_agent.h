// For tests of MiddleWare's clients where no Agent runs (the data link's):
// a stand-in for the Agent's part in the data call, and a look at what
// MiddleWare keeps. The stand-in reads the Agent's queue "Message Queue";
// for DataConnect it dials the data entry on the device's dial-up
// networking (making the entry first when missing) and reports the call's
// state through MiddleWare as the Agent does (1 up, 3 failed); for
// DataDisconnect it hangs up and reports 0. Runs in the test's process.
#pragma once

#include <windows.h>
#include <pl_ras.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

class MwTestAgent {
 public:
  MwTestAgent() = default;
  ~MwTestAgent() { Stop(); }
  MwTestAgent(const MwTestAgent&) = delete;
  MwTestAgent& operator=(const MwTestAgent&) = delete;

  // Opens the queue's read end and starts taking requests. FALSE when the
  // queue cannot be opened.
  BOOL Start();
  // Stops taking requests and hangs up a call it made.
  void Stop();
  // Requests of this id (REQ_...) taken so far.
  int Taken(int id);
  // Waits up to ms for count requests of this id in all; true when taken.
  bool WaitTaken(int id, int count, DWORD ms);

 private:
  void Loop();
  void Take(int id);

  HANDLE queue_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::map<int, int> taken_;
  std::condition_variable tookOne_;
  HRASCONN call_ = nullptr;
};

// MiddleWare's state as a test sees it.
// The window is a registered client.
BOOL MwTestIsClient(HWND window);
// The pay state last set with SetPayState (0 before any).
int MwTestPayState();
