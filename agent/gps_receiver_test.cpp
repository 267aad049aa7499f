// The receiver on a fake "COM2:" driver: set-up, reads, restarts and the
// position reports; the report table alone.
#include "gps_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gps_testing.h"
#include "nmea_testing.h"
#include "pl_platform.h"
#include "ubx_messages.h"

namespace {

// Keeps positions and report calls in the order they arrive. An id listed in refuse gets the
// answer 0, which makes the report table drop it. The sink is not told the time, so the test sets
// tick before each read.
class RecordingSink : public GpsSink {
 public:
  std::vector<GpsPosition> positions;
  std::vector<std::pair<int32_t, uint32_t>> reports;  // id, tick
  std::vector<int32_t> refuse;
  uint32_t tick = 0;
  void NotifyGpsPosition(const GpsPosition& p) override { positions.push_back(p); }
  int SendPositionReport(int32_t id, const GpsPosition&) override {
    reports.emplace_back(id, tick);
    return std::find(refuse.begin(), refuse.end(), id) == refuse.end();
  }
};

// The fake driver is registered before a test can open the device, and the receiver is closed
// before the driver is unregistered, so no open handle outlasts its driver.
struct GpsFixture : ::testing::Test {
  FakeGpsDriver driver;
  RecordingSink sink;
  GpsReceiver gps{&sink};
  GpsFixture() { pl_register_driver(L"COM2:", &driver); }
  ~GpsFixture() override {
    gps.OpenGPS(0);
    pl_unregister_driver(L"COM2:");
  }
  // Plays one second of the agent: the text is added behind whatever the driver has not delivered
  // yet, then a single read takes at most 1024 bytes of it.
  void Second(uint32_t tick, const std::string& text = "") {
    driver.pending += text;
    sink.tick = tick;
    gps.ReadGPS(tick);
  }
};

// 3733.600 means 37 degrees and 33.600 minutes, so the latitude is 37 + 33.6 / 60 = 37.56, the
// value the tests compare with.
const std::string kFix = Nmea("GPRMC,081500,A,3733.600,N,12658.800,E,12.5,270.0,170524,,") +
                         Nmea("GPGGA,081500,3733.600,N,12658.800,E,1,07,1.1,38.2,M,18.0,M,,");

TEST_F(GpsFixture, OpenSendsNav5AndCloseForgetsTheDevice) {
  ASSERT_EQ(gps.OpenGPS(1), 1);
  ASSERT_EQ(driver.ubx.size(), 1u);
  EXPECT_EQ(driver.ubx[0], UbxCfgNav5());
  gps.OpenGPS(0);
  EXPECT_FALSE(gps.IsOpen());
  // With the device closed ReadGPS returns before it reaches the sink, and the text stays in the
  // driver.
  Second(1, kFix);
  EXPECT_TRUE(sink.positions.empty());
}

TEST_F(GpsFixture, MissingDeviceLeavesGpsOff) {
  // Takes back the fixture's registration so that the open fails; the restart and the read that
  // follow must then do nothing.
  pl_unregister_driver(L"COM2:");
  EXPECT_EQ(gps.OpenGPS(0 + 1), 0);
  gps.ResetGPS(GPS_RESET_COLD);
  Second(1, kFix);
  EXPECT_TRUE(sink.positions.empty());
}

TEST_F(GpsFixture, EachSecondStartsInvalidAndKeepsTheLastPosition) {
  gps.OpenGPS(1);
  Second(1, kFix);
  ASSERT_EQ(sink.positions.size(), 1u);
  EXPECT_EQ(sink.positions[0].valid, 1);
  EXPECT_EQ(sink.positions[0].counter[1], 1);
  Second(2);  // nothing received this second
  ASSERT_EQ(sink.positions.size(), 2u);
  EXPECT_EQ(sink.positions[1].valid, 0);
  EXPECT_EQ(sink.positions[1].counter[1], 0);
  EXPECT_NEAR(sink.positions[1].latitude, 37.56, 1e-9);
  EXPECT_EQ(sink.positions[1].counter[0], 1);
}

TEST_F(GpsFixture, FailedReadSkipsTheSecondAndItsReports) {
  gps.OpenGPS(1);
  // With period 1 from tick 0 this report is overdue at tick 5, so its absence shows that a failed
  // read returns before reports are served.
  gps.SetPositionReport(7, 1, 0);
  driver.failRead = true;
  Second(5, kFix);
  EXPECT_TRUE(sink.positions.empty());
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(GpsFixture, ResetSendsTheMatchingRestart) {
  gps.OpenGPS(1);
  gps.ResetGPS(GPS_RESET_HOT);
  gps.ResetGPS(GPS_RESET_WARM);
  gps.ResetGPS(GPS_RESET_COLD);
  gps.ResetGPS(7);
  // One message comes from opening the device and three from the restarts; type 7 yields an empty
  // message, which is not written.
  ASSERT_EQ(driver.ubx.size(), 4u);
  EXPECT_EQ(driver.ubx[1], UbxCfgRst(GPS_RESET_HOT));
  EXPECT_EQ(driver.ubx[2], UbxCfgRst(GPS_RESET_WARM));
  EXPECT_EQ(driver.ubx[3], UbxCfgRst(GPS_RESET_COLD));
}

// After a restart the old fix is not reported: the position is cleared and
// reported at once, the text received before the restart is dropped, and the record holds no fix until the receiver
// sends one again.
TEST_F(GpsFixture, RestartClearsThePositionUntilTheNextFix) {
  gps.OpenGPS(1);
  Second(1, kFix);
  ASSERT_EQ(sink.positions.back().counter[1], 1);
  // Both fixes fit into one read, which ResetGPS makes and throws away, so neither reaches the new
  // parser.
  driver.pending = kFix + kFix;  // received before the restart
  gps.ResetGPS(GPS_RESET_COLD);
  // The second record was sent by ResetGPS itself, as no read has happened since the first.
  ASSERT_EQ(sink.positions.size(), 2u);
  // Use this reference only before the next call of Second, because adding a position can move the
  // vector's elements.
  const GpsPosition& cleared = sink.positions.back();
  EXPECT_EQ(cleared.valid, 0);
  EXPECT_EQ(cleared.counter[1], 0);
  EXPECT_EQ(cleared.counter[2], 0);
  EXPECT_EQ(cleared.latitude, 0.0);
  EXPECT_EQ(cleared.longitude, 0.0);
  EXPECT_EQ(cleared.counter[0], 1);  // sentences applied since start
  // V in the RMC sentence and quality 0 in the GGA sentence are the NMEA marks for no fix.
  const std::string searching = Nmea("GPRMC,081501,V,,,,,,,170524,,") + Nmea("GPGGA,081501,,,,,0,00,,,,,,,");
  Second(2, searching);
  EXPECT_EQ(sink.positions.back().valid, 0);
  EXPECT_EQ(sink.positions.back().counter[1], 0);
  EXPECT_EQ(sink.positions.back().latitude, 0.0);
  Second(3, kFix);
  EXPECT_EQ(sink.positions.back().valid, 1);
  EXPECT_EQ(sink.positions.back().counter[1], 1);
  EXPECT_NEAR(sink.positions.back().latitude, 37.56, 1e-9);
}

TEST_F(GpsFixture, SentenceSplitAcrossReadsIsApplied) {
  gps.OpenGPS(1);
  // The cut falls inside the RMC sentence, so the parser has to keep the first part until the
  // second read brings the rest.
  Second(1, kFix.substr(0, 30));
  Second(2, kFix.substr(30));
  EXPECT_EQ(sink.positions[1].valid, 1);
}

TEST_F(GpsFixture, ReportsFireEveryPeriodAndARefusedIdIsDroppedAtOnce) {
  gps.OpenGPS(1);
  gps.SetPositionReport(11, 5, 10);
  gps.SetPositionReport(22, 5, 10);
  // Both ids are registered at tick 10 with period 5, so they fire at 15 and 20, in the order they
  // were registered.
  for (uint32_t t = 11; t <= 20; ++t) Second(t);
  std::vector<std::pair<int32_t, uint32_t>> expected = {{11, 15}, {22, 15}, {11, 20}, {22, 20}};
  EXPECT_EQ(sink.reports, expected);

  sink.reports.clear();
  sink.refuse = {11};
  for (uint32_t t = 21; t <= 25; ++t) Second(t);
  expected = {{11, 25}, {22, 25}};  // 22 moved up and was served in the same second
  EXPECT_EQ(sink.reports, expected);
  EXPECT_EQ(gps.reports().count(), 1u);
  EXPECT_EQ(gps.reports().entry(0).id, 22);
  // The entry left free at the end reads as id 0.
  EXPECT_EQ(gps.reports().entry(1).id, 0);
}

// The committed receiver logs replayed a second at a time.
std::string ReadLog(const char* name) {
  // Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
  // empty string, which the tests using it reject first.
  std::ifstream in(std::string(AGENT_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(GpsFixture, ReplayedLogGoesFromNoFixToFixAndBack) {
  std::string log = ReadLog("seoul_drive.nmea");
  ASSERT_FALSE(log.empty());
  gps.OpenGPS(1);
  // One second of the log ends after each RMC sentence's line.
  uint32_t tick = 0;
  size_t start = 0;
  // Each slice runs from the end of the previous RMC line to the end of this one, so sentences
  // that precede an RMC sentence are delivered together with it.
  for (size_t at = log.find("$GPRMC"); at != std::string::npos; at = log.find("$GPRMC", at + 1)) {
    size_t end = log.find('\n', at) + 1;
    Second(++tick, log.substr(start, end - start));
    start = end;
  }
  ASSERT_GE(sink.positions.size(), 8u);
  EXPECT_EQ(sink.positions.front().valid, 0);
  EXPECT_EQ(sink.positions.back().valid, 0);
  // The loop checks only records with a fix; without this flag it would also pass on a log that
  // never gives one.
  bool sawFix = false;
  for (const GpsPosition& p : sink.positions) {
    if (p.valid) {
      sawFix = true;
      EXPECT_GT(p.latitude, 37.0);
      EXPECT_GT(p.longitude, 126.0);
      EXPECT_GT(p.counter[2], 3);
    }
  }
  EXPECT_TRUE(sawFix);
}

TEST_F(GpsFixture, SouthernWesternLogGivesNegativeCoordinates) {
  std::string log = ReadLog("santiago_stop.nmea");
  ASSERT_FALSE(log.empty());
  gps.OpenGPS(1);
  Second(1, log);  // more than one read's worth: the rest comes with the next reads
  uint32_t tick = 1;
  while (!driver.pending.empty()) Second(++tick);
  const GpsPosition& p = sink.positions.back();
  EXPECT_LT(p.latitude, -33.0);
  EXPECT_LT(p.longitude, -70.0);
  EXPECT_EQ(p.counter[0], 5);
  EXPECT_EQ(p.year, 2025);  // the log crosses midnight into a new year
  EXPECT_EQ(p.day, 1);
  EXPECT_DOUBLE_EQ(p.altitude, 570.0);
}

// ---- the report table alone ----------------------------------------------------

TEST(PositionReportTable, FifthIdIgnoredReRegisteringRestartsTheClock) {
  PositionReportTable t;
  for (int id = 1; id <= 5; ++id) t.SetPositionReport(id, 10, 100);
  EXPECT_EQ(t.count(), 4u);
  t.SetPositionReport(2, 3, 200);
  EXPECT_EQ(t.count(), 4u);
  EXPECT_EQ(t.entry(1).period, 3);
  EXPECT_EQ(t.entry(1).last, 200u);
  // That is 200 + 3 - 1, one tick before last + period.
  EXPECT_EQ(t.entry(1).due, 202u);
}

TEST(PositionReportTable, ZeroOrNegativePeriodAndIdZeroAreIgnored) {
  PositionReportTable t;
  t.SetPositionReport(1, 0, 5);
  t.SetPositionReport(1, -4, 5);
  // Id 0 marks an empty entry, so it cannot be registered as a report.
  t.SetPositionReport(0, 5, 5);
  EXPECT_EQ(t.count(), 0u);
}

}  // namespace
