/*
 * Keeps the used entries packed at the front of the table, so that Serve can walk just the first
 * count_ of them and SetPositionReport finds a free one behind them.
 */
#include "position_report.h"

// Serve sends once due is below tick: period 10 set at tick 100 gives due 109 and a send at 110.
static void Restart(PositionReport& e, int32_t period, uint32_t tick) {
  e.period = period;
  e.last = tick;
  e.due = tick + static_cast<uint32_t>(period) - 1;
}

void PositionReportTable::SetPositionReport(int32_t id, int32_t period, uint32_t tick) {
  if (period <= 0 || id == 0) return;  // id 0 marks a free entry
  for (auto& e : entries_) {
    if (e.id == id) return Restart(e, period, tick);
  }
  for (auto& e : entries_) {
    if (e.id == 0) {
      e.id = id;
      Restart(e, period, tick);
      ++count_;
      return;
    }
  }
}

void PositionReportTable::Serve(uint32_t tick, const std::function<int(int32_t)>& send) {
  uint32_t i = 0;
  while (i < count_) {
    PositionReport& e = entries_[i];
    if (e.due >= tick) {
      ++i;
      continue;
    }
    if (send(e.id) != 0) {
      Restart(e, e.period, tick);
      ++i;
      continue;
    }
    // Closes the gap; i stays put because the next entry has moved into it.
    for (uint32_t j = i; j + 1 < count_; ++j) entries_[j] = entries_[j + 1];
    entries_[count_ - 1] = PositionReport{};
    --count_;
  }
}
