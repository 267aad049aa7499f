#include "sim_tuner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

NxRfInfo ReadRf(SimTuner& t) {
  NxRfInfo rf{};
  DWORD n = 0;
  EXPECT_TRUE(t.IoControl(nullptr, IOCTL_NX_GET_RF_INFO, nullptr, 0, &rf, sizeof(rf), &n));
  return rf;
}

TEST(SimTuner, DefaultScenarioLoads) {
  SimTuner t;
  std::string error;
  EXPECT_TRUE(t.LoadScenarioFile(SIM_TUNER_DIR "/default.scenario", &error)) << error;
  EnsembleRecord rec{};
  NxScanRequest req{0, 184736};
  DWORD n = 0;
  ASSERT_TRUE(t.IoControl(nullptr, IOCTL_NX_SCAN, &req, sizeof(req), &rec, sizeof(rec), &n));
  EXPECT_EQ(rec.serviceCount, 5);
  EXPECT_STREQ(rec.services[0].label, "MY MBC");
  EXPECT_EQ(t.pendingTpegUnits(), 13u);
}

TEST(SimTuner, BadStatementsAreRefusedWithTheirLine) {
  SimTuner t;
  std::string error;
  EXPECT_FALSE(t.LoadScenario("tuners 1\nservice X|0|1|2|3\n", &error));  // service before any ensemble
  EXPECT_NE(error.find("line 2"), std::string::npos);
  EXPECT_FALSE(t.LoadScenario("rf 1|2|3\n", &error));
  EXPECT_FALSE(t.LoadScenario("tpeg 11|abc\n", &error));
  EXPECT_FALSE(t.LoadScenario("jump\n", &error));
  EXPECT_TRUE(t.LoadScenario("# only a comment\n\n", &error));
}

TEST(SimTuner, RfFollowsTheScriptAndTheControls) {
  pl_clock_set_manual(true);
  SimTuner t;
  ASSERT_TRUE(t.LoadScenario("rf 30|0|0|0\nrf_at 1000|5|0|0|0\n"));
  EXPECT_EQ(ReadRf(t).snr, 30u);
  pl_clock_advance(1000);
  EXPECT_EQ(ReadRf(t).snr, 5u);
  t.SetCommError(true);
  EXPECT_EQ(ReadRf(t).cer, NX_CER_COMM_ERROR);
  ASSERT_TRUE(t.Command("comm_error 0"));
  EXPECT_EQ(ReadRf(t).cer, 0u);
  // The control file changes the tuner at the next RF poll.
  ASSERT_TRUE(sim_tuner_post_control("tune_fail 3"));
  ASSERT_TRUE(sim_tuner_post_control("rf 12|0|0|0\n"));
  EXPECT_EQ(ReadRf(t).snr, 12u);
  EXPECT_FALSE(std::ifstream(pl_run_dir() + "/tuner.ctl").good());
  NxSetChannelRequest req{};
  DWORD n = 0;
  EXPECT_FALSE(t.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &req, sizeof(req), nullptr, 0, &n));
  EXPECT_EQ(t.counters().setChannels, 1);
  pl_clock_set_manual(false);
}

TEST(SimTuner, TuneFailuresAndUnknownServices) {
  SimTuner t;
  ASSERT_TRUE(t.LoadScenario("ensemble 181280|E\nservice A|0|0x10|544|0\ntune_fail 1\n"));
  NxSetChannelRequest req{};
  req.frequency = 181280;
  req.sid = 0x10;
  DWORD n = 0;
  EXPECT_FALSE(t.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &req, sizeof(req), nullptr, 0, &n));
  EXPECT_TRUE(t.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &req, sizeof(req), nullptr, 0, &n));
  EXPECT_EQ(req.unitLength, 12032);
  req.sid = 0x11;
  EXPECT_FALSE(t.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &req, sizeof(req), nullptr, 0, &n));
  NxScanRequest scan{0, 999};
  EnsembleRecord rec{};
  EXPECT_FALSE(t.IoControl(nullptr, IOCTL_NX_SCAN, &scan, sizeof(scan), &rec, sizeof(rec), &n));
  EXPECT_EQ(t.counters().setChannels, 3);
}

// The TS ring after a tune: whole transport packets of the service's clip,
// taken by the demultiplexer's read; stall, noise and a stop as the
// scenario says.
TEST(SimTuner, ATunedServiceFillsTheTsRing) {
  SimTuner t;
  ASSERT_TRUE(t.LoadScenario("ensemble 181280|KBS\nservice TV|0|0x1111|544|0\nservice Data|2|0x2222|0|0\n"));
  auto tune = [&](int32_t type, int32_t sid) {
    NxSetChannelRequest req{};
    req.frequency = 181280;
    req.type = type;
    req.sid = sid;
    DWORD n = 0;
    return t.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &req, sizeof req, nullptr, 0, &n);
  };
  std::vector<uint8_t> buf((size_t)NX_TS_RING_UNITS * NX_TS_UNIT_BYTES);
  auto read = [&] {
    DWORD n = 0;
    EXPECT_TRUE(t.IoControl(nullptr, IOCTL_NX_TS_READ, nullptr, 0, buf.data(), (DWORD)buf.size(), &n));
    return (size_t)n;
  };
  ASSERT_TRUE(tune(2, 0x2222));
  EXPECT_EQ(0u, read());  // a data service carries no transport stream here
  ASSERT_TRUE(tune(0, 0x1111));
  size_t n = read();
  ASSERT_GE(n, 188u * 3);  // what the chip buffered while locking
  for (size_t i = 0; i + 188 <= n; i += 188) ASSERT_EQ(0x47, buf[i]) << i;

  ASSERT_TRUE(t.Command("ts_stall 1"));
  read();
  ASSERT_TRUE(t.Command("ts_garbage 1000"));
  EXPECT_EQ(1000u, read());
  int32_t type = 0;
  DWORD r = 0;
  ASSERT_TRUE(t.Command("ts_stall 0"));
  ASSERT_TRUE(t.IoControl(nullptr, IOCTL_NX_STOP_STREAM, &type, 4, nullptr, 0, &r));
  EXPECT_EQ(0u, read());
  EXPECT_FALSE(t.Command("ts_garbage -1"));
}

// The traffic channel of the ensemble that plays is tuned beside its
// television service, which keeps filling the ring; a data service on
// another frequency takes the tuner away.
TEST(SimTuner, DataServiceOfThePlayingEnsembleKeepsTheTelevisionStream) {
  SimTuner t;
  ASSERT_TRUE(t.LoadScenario("ensemble 184736|MBC\nservice TV|0|0x1111|544|0\nservice TPEG|2|0xF1E00421|0|0\n"
                             "ensemble 207008|SBS\nservice ROADI|2|0xF1E00433|0|0\n"));
  pl_clock_set_manual(true);
  auto tune = [&](int32_t frequency, int32_t type, int32_t sid) {
    NxSetChannelRequest req{};
    req.frequency = frequency;
    req.type = type;
    req.sid = sid;
    DWORD n = 0;
    return t.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &req, sizeof req, nullptr, 0, &n);
  };
  std::vector<uint8_t> buf((size_t)NX_TS_RING_UNITS * NX_TS_UNIT_BYTES);
  auto readAfter = [&](DWORD ms) {
    pl_clock_advance(ms);
    DWORD n = 0;
    EXPECT_TRUE(t.IoControl(nullptr, IOCTL_NX_TS_READ, nullptr, 0, buf.data(), (DWORD)buf.size(), &n));
    return (size_t)n;
  };
  ASSERT_TRUE(tune(184736, 0, 0x1111));
  EXPECT_GT(readAfter(0), 0u);
  ASSERT_TRUE(tune(184736, 3, (int32_t)0xF1E00421));
  EXPECT_GT(readAfter(200), 0u);
  ASSERT_TRUE(tune(207008, 3, (int32_t)0xF1E00433));
  EXPECT_EQ(readAfter(200), 0u);
  pl_clock_set_manual(false);
}

TEST(SimTuner, InitMakesAClipPerTelevisionAndRadioService) {
  std::string error;
  ASSERT_TRUE(sim_tuner_make_clips(&error)) << error;
  // Of the default scenario: KBS1 TV (0x1111) and MBC Radio (0x2224), no data service.
  EXPECT_GT(std::filesystem::file_size(sim_tuner_clip_path(0x1111)), 188u * 100);
  EXPECT_GT(std::filesystem::file_size(sim_tuner_clip_path(0x2224)), 188u * 10);
  EXPECT_FALSE(std::filesystem::exists(sim_tuner_clip_path((int32_t)0xF1E00448)));
}

}  // namespace
