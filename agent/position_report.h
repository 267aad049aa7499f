// Periodic position reports: up to four report ids, each with a period in
// seconds, served from the agent tick.
#pragma once

#include <cstdint>
#include <functional>

struct PositionReport {
  int32_t id = 0;  // 0 = free
  int32_t period = 0;
  uint32_t last = 0;
  uint32_t due = 0;  // last + period - 1
};

class PositionReportTable {
 public:
  static constexpr int kEntries = 4;

  // Registers id, or sets the period of a registered id and restarts its
  // clock. A period of 0 or less, id 0 and a fifth id are ignored.
  void SetPositionReport(int32_t id, int32_t period, uint32_t tick);

  // Sends every entry whose due tick is below tick. send returns 0 to drop
  // the report: its entry is removed and the next one served at once.
  void Serve(uint32_t tick, const std::function<int(int32_t id)>& send);

  uint32_t count() const { return count_; }
  const PositionReport& entry(int i) const { return entries_[i]; }

 private:
  PositionReport entries_[kEntries];
  uint32_t count_ = 0;
};
