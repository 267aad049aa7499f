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

}  // namespace
