/*
 * Pins the RF arithmetic and the signal watch to exact values, mostly at the edges of each range.
 * The score, quality and antenna tests are tables of inputs and expected results. The watch tests
 * feed a whole SNR sequence through one state, then check which poll reported and what the state
 * holds afterwards.
 */
#include "nxlib_rf.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

NxRfInfo Rf(uint32_t snr, int32_t signal, uint32_t videoErrors = 0, uint32_t cer = 0) {
  // The record holds signal before snr, the reverse of this helper's parameters.
  return NxRfInfo{0, signal, snr, videoErrors, cer};
}

TEST(RfQuality, ScoreTable) {
  struct {
    uint32_t snr;
    int32_t signal;
    int32_t score;
  } cases[] = {
      {37, 0, 1000},
      {100, 40, 1000},
      {5, 0, 0},
      {6, 0, 550},
      {20, 0, (14 * 900 / 31 + 100 + 1000) / 2},
      {37, 100, 500},
      {37, 41, 500},
      {37, 1050000, (1000 + (105 - 40) * 900 / 65 + 100) / 2},
      {37, 2000000, (1000 + (200 - 40) * 900 / 65 + 100) / 2},
      {37, 105, (1000 + (0 - 40) * 900 / 65 + 100) / 2},  // B negative
      {6, 105, (100 + (-40 * 900 / 65 + 100)) / 2},       // the sum can go below 0
  };
  for (auto& c : cases) EXPECT_EQ(nxlib_ScoreRfQuality(Rf(c.snr, c.signal)), c.score) << c.snr << " " << c.signal;
  // The table works out its expected value with the same formula as the code, so the sign is
  // checked on its own here.
  EXPECT_LT(nxlib_ScoreRfQuality(Rf(6, 105)), 0);
}

// Each limit is tested on both sides. The type 3 rows carry 5000 video errors to show that only
// CER counts there, and SNR 6 gives 0 although its score alone would be 550.
TEST(RfQuality, QualityByStreamType) {
  struct {
    int type;
    NxRfInfo rf;
    int32_t quality;
  } cases[] = {
      {0, Rf(37, 0, 0, 0), 1000},
      {0, Rf(37, 0, 1001, 0), 0},
      {0, Rf(37, 0, 1000, 0), 10},
      {0, Rf(37, 0, 700, 0), 100},
      {0, Rf(37, 0, 699, 0), 1000},
      {3, Rf(37, 0, 5000, 301), 0},
      {3, Rf(37, 0, 5000, 300), 10},
      {3, Rf(37, 0, 5000, 280), 100},
      {3, Rf(37, 0, 5000, 279), 1000},
      {1, Rf(6, 0, 0, 0), 0},  // SNR floor of 7
      {1, Rf(7, 0, 0, 0), (29 + 100 + 1000) / 2},
  };
  for (auto& c : cases) {
    NxRfInfo r = c.rf;
    nxlib_CalcSignalQuality(c.type, &r);
    EXPECT_EQ(r.quality, c.quality);
  }
}

// The pairs 0 and 1, and 142 and 143, sit on either side of the level changes.
TEST(RfQuality, AntennaLevelOfNegativeScoreIsZero) {
  const int32_t q[] = {-500, -1, 0, 1, 142, 143, 1000};
  const int level[] = {0, 0, 0, 2, 2, 7, 7};
  for (size_t i = 0; i < sizeof(q) / sizeof(q[0]); i++) EXPECT_EQ(nxlib_AntennaLevel(q[i]), level[i]) << q[i];
}

// Feeds an SNR sequence; returns the poll numbers (1-based) and codes reported.
std::vector<std::pair<int, int>> Feed(NxWatchState* w, const std::vector<uint32_t>& snrs, int weakFlag = 0) {
  std::vector<std::pair<int, int>> out;
  for (size_t i = 0; i < snrs.size(); i++) {
    int code = nxlib_WatchStep(w, snrs[i], weakFlag);
    if (code) out.push_back({(int)i + 1, code});
  }
  return out;
}

// Poll 10 reports weak and leaves the counter at 1; polls 11 to 15 raise it to 6, which reports
// good and clears it. The sixteenth poll finds 0 with signal present and changes nothing.
TEST(WeakWatch, WeakAfterTenSilentPollsGoodAfterFiveWithSignal) {
  NxWatchState w{0, 0};
  std::vector<uint32_t> seq(10, 0);
  for (int i = 0; i < 6; i++) seq.push_back(12);
  auto r = Feed(&w, seq);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], std::make_pair(10, (int)NX_MSG_SVC_WEAK_SIGNAL));
  EXPECT_EQ(r[1], std::make_pair(15, (int)NX_MSG_SVC_GOOD_SIGNAL));
  EXPECT_EQ(w.tpegWeak, 0);
  EXPECT_EQ(w.counter, 0);
}

// With the weak flag set, one silent poll is enough to enter the weak state, and it returns 0
// instead of a code.
TEST(WeakWatch, AlreadyWeakSetsTpegWeakWithoutReport) {
  NxWatchState w{0, 0};
  auto r = Feed(&w, {0}, 1);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(w.counter, 1);
  EXPECT_EQ(w.tpegWeak, 1);
}

// Eighteen silent polls in all give no report, because the one with signal splits them into two
// runs of nine.
TEST(WeakWatch, SignalBetweenSilencesRestartsTheCount) {
  NxWatchState w{0, 0};
  std::vector<uint32_t> seq(9, 0);
  seq.push_back(5);  // back to 0
  for (int i = 0; i < 9; i++) seq.push_back(0);
  EXPECT_TRUE(Feed(&w, seq).empty());
  EXPECT_EQ(w.counter, -9);
  // Once weak, a silent poll among the good ones puts the count back to 1.
  NxWatchState v{1, 1};
  // Three good polls reach 4, the silent one puts back 1, and five more reach 6 at poll 9.
  auto r = Feed(&v, {9, 9, 9, 0, 9, 9, 9, 9, 9});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].first, 9);
}

}  // namespace
