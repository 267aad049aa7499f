/*
 * Checks the request dispatcher and the queue loop without a window, a modem or a platform queue.
 * Records are built from raw bytes, so the tests cover the payload offsets and not just the field
 * names. RecordingActions turns each call into a text such as "Report(5,30)" for comparison, and
 * FakeQueue hands out its stored records in order until none is left.
 */
#include "agent_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

class RecordingActions : public AgentActions {
 public:
  std::vector<std::string> calls;
  bool ModemRequest(const AgentRequest& r) override {
    // Plays the modem's own choice: 23, 24, 25 and 27 are recorded like the others but refused, so
    // the dispatcher has to pass that false on.
    bool known = r.id == 19 || r.id == 20 || r.id == 21 || r.id == 22 || r.id == 26 || (r.id >= 28 && r.id <= 31);
    calls.push_back("Modem(" + std::to_string(r.id) + ")");
    return known;
  }
  void UserRouteCancel() override { calls.push_back("RouteCancel"); }
  void UserRouteSearch(int32_t a, int32_t b, int32_t f) override {
    calls.push_back("RouteSearch(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(f) + ")");
  }
  void StartRouteReplay(uint32_t count, const RoutePoint* p) override {
    // The first point shows where the array begins: in the words {2, 11, 12, 0} the count is 2 and
    // p[0].first is 11.
    calls.push_back("Replay(" + std::to_string(count) + "," + std::to_string(p[0].first) + ")");
  }
  void RASConnect() override { calls.push_back("RASConnect"); }
  void HangUpData() override { calls.push_back("HangUpData"); }
  void SetPositionReport(int32_t id, int32_t period) override {
    calls.push_back("Report(" + std::to_string(id) + "," + std::to_string(period) + ")");
  }
  void ResetGPS(int type) override { calls.push_back("ResetGPS(" + std::to_string(type) + ")"); }
  void StartLintor() override { calls.push_back("StartLintor"); }
  void CloseLintor() override { calls.push_back("CloseLintor"); }
  void CheckSocket(int code) override { calls.push_back("CheckSocket(" + std::to_string(code) + ")"); }
};

// A record built from its bytes, as MiddleWare writes it.
AgentRequest Record(int32_t id, std::vector<int32_t> words = {}) {
  AgentRequest r = {};
  std::memcpy(r.bytes, &id, 4);
  // Word i lands at byte 4 + 4 * i, behind the id: {5, 30} puts 5 at byte 4 and 30 at byte 8.
  for (size_t i = 0; i < words.size(); ++i) std::memcpy(r.bytes + 4 + 4 * i, &words[i], 4);
  return r;
}

struct Case {
  AgentRequest request;
  const char* expected;  // "" = dropped
};

TEST(AgentRequests, DispatchByIdWithPayloadAtItsOffsets) {
  const Case cases[] = {
      {Record(19), "Modem(19)"},
      {Record(22), "Modem(22)"},
      {Record(31, {3}), "Modem(31)"},
      {Record(32), "RouteCancel"},
      {Record(33, {127000, 37500, 1}), "RouteSearch(127000,37500,1)"},
      {Record(34, {2, 11, 12, 0}), "Replay(2,11)"},
      {Record(35), "RASConnect"},
      {Record(36), "HangUpData"},
      {Record(37, {5, 30}), "Report(5,30)"},
      {Record(38, {2}), "ResetGPS(2)"},
      {Record(39, {1}), "StartLintor"},
      {Record(39, {0}), "CloseLintor"},
      {Record(39, {2}), "CloseLintor"},
      {Record(40, {10060}), "CheckSocket(10060)"},
  };
  for (const Case& c : cases) {
    // A new recorder for each case lets the size check prove that one record causes exactly one
    // call.
    RecordingActions a;
    EXPECT_TRUE(DispatchAgentRequest(c.request, a));
    ASSERT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(a.calls[0], c.expected);
  }
}

TEST(AgentRequests, UnknownIdsAreDropped) {
  // 18 and 41 lie just outside the ids in use, while 23, 24, 25 and 27 are the gaps inside the
  // modem's range.
  for (int32_t id : {0, 1, 18, 23, 24, 25, 27, 41, 1000, -1}) {
    RecordingActions a;
    bool carried = DispatchAgentRequest(Record(id), a);
    EXPECT_FALSE(carried) << id;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string& call : a.calls) EXPECT_EQ(call.rfind("Modem(", 0), 0u) << id;  // only the modem may look
  }
}

class FakeQueue : public RequestSource {
 public:
  std::deque<std::vector<uint8_t>> records;
  bool Read(AgentRequest* r) override {
    if (records.empty()) return false;
    // Copies no more than the record holds and leaves the rest of the target alone, so leftovers
    // from the caller would show.
    std::memcpy(r->bytes, records.front().data(), std::min<size_t>(records.front().size(), sizeof r->bytes));
    records.pop_front();
    return true;
  }
};

TEST(AgentRequests, QueueIsReadEmptyInOrder) {
  FakeQueue q;
  for (int32_t id : {35, 99, 36, 32}) {
    AgentRequest r = Record(id);
    q.records.emplace_back(r.bytes, r.bytes + sizeof r.bytes);
  }
  RecordingActions a;
  // Id 99 is read and counted but makes no call, hence four records and three calls.
  EXPECT_EQ(OnMessageQueue(q, a), 4);
  EXPECT_EQ(a.calls, (std::vector<std::string>{"RASConnect", "HangUpData", "RouteCancel"}));
}

TEST(AgentRequests, ShortRecordReadsZerosNotTheLastRecordsBytes) {
  FakeQueue q;
  AgentRequest first = Record(37, {9, 60});
  q.records.emplace_back(first.bytes, first.bytes + sizeof first.bytes);
  int32_t id = 37;
  // This record is the id alone. If the loop reused one buffer without clearing it, the second
  // report would repeat 9 and 60.
  q.records.emplace_back(reinterpret_cast<uint8_t*>(&id), reinterpret_cast<uint8_t*>(&id) + 4);
  RecordingActions a;
  OnMessageQueue(q, a);
  EXPECT_EQ(a.calls, (std::vector<std::string>{"Report(9,60)", "Report(0,0)"}));
}

}  // namespace
