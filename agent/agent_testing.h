// A MiddleWare stand-in for the Agent core's tests: records every
// notification as one short text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "middleware_sink.h"

// Tests compare the notes as one line, so both the order and the number of notifications count.
class RecordingMiddleWare : public AgentMiddleWare {
 public:
  std::vector<std::string> notes;
  // Joins the notes with single spaces and empties the list, so each call covers what came since
  // the last one. A modem reset reads "Error(400,40A) Reset", and no notes give an empty string.
  std::string Take() {
    std::string out;
    for (const std::string& n : notes) out += (out.empty() ? "" : " ") + n;
    notes.clear();
    return out;
  }
  void NotifyServiceState(int s) override { Add("ServiceState(%d)", s); }
  void NotifyCaiInfo(const CaiInfo&) override { Add("Cai"); }
  void NotifyModemInfo(const ModemInfo&, int f) override { Add("ModemInfo(%d)", f); }
  // Built without Add, since a message text could be longer than Add's buffer.
  void NotifySmsReceived(const char* n, const char* t, int s) override {
    notes.push_back("Sms(" + std::string(n) + "," + t + "," + std::to_string(s) + ")");
  }
  void NotifySmsStored() override { Add("SmsStored"); }
  void NotifySmsDeleted() override { Add("SmsDeleted"); }
  void NotifySmsSendResult(int r) override { Add("SmsResult(%d)", r); }
  void NotifyVoiceCall(int k, uint32_t v, const CallerNumberRecord*) override { Add("Voice(%d,%X)", k, v); }
  void NotifyError(uint32_t c, uint32_t d) override { Add("Error(%X,%X)", c, d); }
  void NotifyAudioLevel(int v, int g) override { Add("Audio(%d,%d)", v, g); }
  void NotifyModemReset() override { Add("Reset"); }
  // Only the valid flag is kept: a position without a fix reads Gps(0).
  void NotifyGpsPosition(const GpsPosition& p) override { Add("Gps(%d)", p.valid); }
  int SendPositionReport(int32_t id, const GpsPosition&) override {
    Add("Report(%d)", id);
    return 1;
  }
  void NotifyDataCallState(int s) override { Add("Data(%d)", s); }

 private:
  template <typename... A>
  void Add(const char* fmt, A... a) {
    // Enough for a short name and its numbers; snprintf would cut a longer note to 63 characters.
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a...);
    notes.push_back(buf);
  }
};
