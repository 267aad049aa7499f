// Fuzz target: the records other programs put on the Agent's queue
// "Message Queue", carried out by id; the modem's requests reach the real
// AT engine. A record shorter than 224 bytes reads as zeros past its end,
// as the queue reader gives it.
#include <cstdint>
#include <cstring>

#include "agent_requests.h"
#include "modem_testing.h"

namespace {

class FuzzActions : public AgentActions {
 public:
  explicit FuzzActions(ModemEngine* engine) : engine_(engine) {}
  bool ModemRequest(const AgentRequest& request) override { return engine_->OnModemRequest(request); }
  void UserRouteCancel() override {}
  void UserRouteSearch(int32_t, int32_t, int32_t) override {}
  void StartRouteReplay(uint32_t count, const RoutePoint* points) override {
    // The record holds at most four points; a larger count is the sender's.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < count && i < 4; ++i) sink = sink + reinterpret_cast<const uint8_t*>(&points[i])[0];
  }
  void RASConnect() override {}
  void HangUpData() override {}
  void SetPositionReport(int32_t, int32_t) override {}
  void ResetGPS(int) override {}
  void StartLintor() override {}
  void CloseLintor() override {}
  void CheckSocket(int) override {}

 private:
  ModemEngine* engine_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModemFixture f;
  f.InService();
  FuzzActions actions(&f.engine);
  // Several records in a row, as one queue read loop takes them.
  for (size_t at = 0; at < size; at += sizeof(AgentRequest)) {
    AgentRequest r = {};
    size_t n = size - at < sizeof r ? size - at : sizeof r;
    std::memcpy(r.bytes, data + at, n);
    DispatchAgentRequest(r, actions);
    f.Pump();
  }
  return 0;
}
