// Lintor's stack joined to the pay-device virtual machine: the modem-style
// front end the guest's chat dials through, the serial line (optionally
// paced to a baud rate) and a small relay loop with a sink per connection.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lintor_net_io.h"
#include "pay_vm.h"

namespace vmlink {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Bytes per second on a paced line (0: unpaced).
struct LineModel {
  double bytesPerSecond = 0;
};

// The sink behind the relay hooks for one connection: what the program's
// relay loop does, with a byte store instead of the socket.
struct Sink {
  WORD port = 0;
  Bytes received;
  size_t expect = 0;              // close once this much has arrived
  const Bytes* source = nullptr;  // sent down the connection
  size_t offered = 0;             // bytes of source handed to TCP so far
  bool closing = false;
  // Timing of the send path: when each segment left the line, when it was
  // acknowledged.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> segTimes;
  size_t segments = 0;
  // Timing of the receive path.
  Clock::time_point firstRx, lastRx;
  size_t rxSegments = 0;
};

class RecordingHooks : public TcpRelayHooks {
 public:
  void NotifySyn(int slot) override { syns.push_back(slot); }
  void NotifyConnect(const BYTE addr[4], WORD port) override {
    connects.push_back({addr[0], addr[1], addr[2], addr[3], BYTE(port >> 8), BYTE(port)});
  }
  void NotifyFin(WORD port) override { fins.push_back(port); }
  std::vector<int> syns;
  std::vector<Bytes> connects;
  std::vector<WORD> fins;
};

class VmLink : public PppSerialWriter {
 public:
  VmLink(const BYTE own[4], const BYTE peer[4], LineModel line = {});
  ~VmLink() override;

  // Builds the guest with the script, starts it, answers its dial and runs
  // ppp_open. FALSE with a message on any failure.
  bool Open(const std::string& workDir, const std::string& script,
            const std::map<std::string, std::vector<unsigned char>>& files, std::string* error);
  // Relays until the link ends, `connections` connections have closed (0:
  // any number) or the time runs out. setup(port, sink) prepares the sink of
  // each new connection; finished collects the closed ones.
  void Relay(int seconds, size_t connections, const std::function<void(WORD, Sink*)>& setup,
             std::map<WORD, Sink>* finished);

  BOOL Write(const BYTE* data, DWORD count) override;
  payvm::PayVm& Vm() { return vm_; }
  RecordingHooks& Hooks() { return hooks_; }
  // Time writes to the pty took beyond the line's schedule (a blocked pty).
  double WriteLagSeconds() const { return writeLag_; }
  // CPU time of the thread that ran the last Relay (the server thread's work).
  double RelayCpuSeconds() const { return relayCpu_; }
  HANDLE RxEvent() const { return rxEvent_; }

 private:
  void OnSerial(const unsigned char* p, size_t n);
  void Pace(Clock::time_point* free, size_t n);
  void Answer(const char* s);

  payvm::PayVm vm_;
  RecordingHooks hooks_;
  HANDLE rxEvent_;
  LineModel line_;
  Clock::time_point txFree_{}, rxFree_{};
  double writeLag_ = 0;
  double relayCpu_ = 0;
  std::string cmdLine_;
  std::atomic<bool> dataMode_{false};
  std::mutex mu_;
  std::condition_variable cv_;
};

}  // namespace vmlink
