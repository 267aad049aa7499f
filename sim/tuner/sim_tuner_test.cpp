#include "sim_tuner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "sim_ts_decode.h"
#include "sim_ts_picture.h"

namespace {

// A 4:2:0 picture of the service's size; Band copies the luma of a rectangle.
struct Planes {
  std::vector<uint8_t> y = std::vector<uint8_t>((size_t)kSimTsWidth * kSimTsHeight);
  std::vector<uint8_t> u = std::vector<uint8_t>((size_t)kSimTsWidth * kSimTsHeight / 4);
  std::vector<uint8_t> v = std::vector<uint8_t>((size_t)kSimTsWidth * kSimTsHeight / 4);
  uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  int strides[3] = {kSimTsWidth, kSimTsWidth / 2, kSimTsWidth / 2};
  std::vector<uint8_t> Band(const RECT& rc) const {
    std::vector<uint8_t> out;
    for (int row = rc.top; row < rc.bottom; row++)
      out.insert(out.end(), &y[(size_t)row * kSimTsWidth + rc.left], &y[(size_t)row * kSimTsWidth + rc.right]);
    return out;
  }
};

// Pixels whose luma differs by more than a coding error.
int Mismatches(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) n += std::abs(int(a[i]) - int(b[i])) > 64;
  return n;
}

// Everything the TS ring holds now.
std::vector<uint8_t> ReadRing(SimTuner& t) {
  std::vector<uint8_t> buf((size_t)NX_TS_RING_UNITS * NX_TS_UNIT_BYTES);
  DWORD n = 0;
  EXPECT_TRUE(t.IoControl(nullptr, IOCTL_NX_TS_READ, nullptr, 0, buf.data(), (DWORD)buf.size(), &n));
  buf.resize(n);
  return buf;
}

// The luma of the last picture of a transport stream (empty: none).
std::vector<uint8_t> LastPicture(const std::vector<uint8_t>& ts) {
  std::vector<uint8_t> last;
  sim_ts_decode_pictures(ts, [&](const AVFrame* frame) {
    last.clear();
    for (int row = 0; row < frame->height && frame->width == kSimTsWidth; row++)
      last.insert(last.end(), frame->data[0] + (size_t)row * frame->linesize[0],
                  frame->data[0] + (size_t)row * frame->linesize[0] + frame->width);
    return true;
  });
  return last;
}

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

// The reception is the air's: a tuner started afresh (a player started
// again) keeps the last reception the control file set, not the scenario's,
// and only the reception.
TEST(SimTuner, ReceptionOutlivesThePlayer) {
  std::remove((pl_run_dir() + "/tuner.rf").c_str());
  const char* scenario = "rf 30|0|0|0\n";
  {
    SimTuner first;
    ASSERT_TRUE(first.LoadScenario(scenario));
    first.ResumeKeptReception();  // nothing kept yet
    EXPECT_EQ(ReadRf(first).snr, 30u);
    ASSERT_TRUE(sim_tuner_post_control("rf 7|1200000|800|290\ncomm_error 1\n"));
    EXPECT_EQ(ReadRf(first).video_errors, 800u);
  }
  SimTuner second;
  ASSERT_TRUE(second.LoadScenario(scenario));
  second.ResumeKeptReception();
  NxRfInfo rf = ReadRf(second);
  EXPECT_EQ(rf.snr, 7u);
  EXPECT_EQ(rf.video_errors, 800u);
  EXPECT_EQ(rf.cer, 290u);  // not the communication error of the first
  std::remove((pl_run_dir() + "/tuner.rf").c_str());
}

// A stalled stream is the air's too: a tuner started afresh stays stalled,
// and "rf_scenario" with "ts_stall 0" give the scenario's air back to it and
// to every later tuner. The status reader sees each step, also a statement
// no tuner has taken yet.
TEST(SimTuner, StallOutlivesThePlayerUntilTheScenarioComesBack) {
  std::remove((pl_run_dir() + "/tuner.rf").c_str());
  std::remove((pl_run_dir() + "/tuner.ctl").c_str());
  const char* scenario = "rf 30|0|0|0\nensemble 181280|KBS\nservice TV|0|0x1111|544|0\n";
  ASSERT_TRUE(sim_tuner_post_control("rf 7|1200000|800|290\nts_stall 1\n"));
  SimTunerAir air = sim_tuner_air();
  EXPECT_TRUE(air.pending);
  EXPECT_EQ(air.rf, "rf 7|1200000|800|290");
  EXPECT_TRUE(air.stalled);
  {
    SimTuner first;
    ASSERT_TRUE(first.LoadScenario(scenario));
    EXPECT_EQ(ReadRf(first).snr, 7u);  // the poll takes the statements
  }
  air = sim_tuner_air();
  EXPECT_FALSE(air.pending);
  EXPECT_EQ(air.rf, "rf 7|1200000|800|290");
  EXPECT_TRUE(air.stalled);

  SimTuner second;
  ASSERT_TRUE(second.LoadScenario(scenario));
  second.ResumeKeptReception();
  NxSetChannelRequest req{};
  req.frequency = 181280;
  req.sid = 0x1111;
  DWORD n = 0;
  ASSERT_TRUE(second.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &req, sizeof req, nullptr, 0, &n));
  EXPECT_EQ(second.tsBytesWritten(), 0u);  // stalled from its start

  ASSERT_TRUE(sim_tuner_post_control("rf_scenario\nts_stall 0\n"));
  EXPECT_EQ(ReadRf(second).snr, 30u);
  air = sim_tuner_air();
  EXPECT_EQ(air.rf, "");
  EXPECT_FALSE(air.stalled);
  EXPECT_NE(access((pl_run_dir() + "/tuner.rf").c_str(), F_OK), 0);  // nothing kept for later tuners
}

// Statements posted while the tuner polls are all taken, each once: a poll
// never takes the control file between its creation and its statement.
TEST(SimTuner, PostsDuringPollsAreNeverLost) {
  SimTuner t;
  ASSERT_TRUE(t.LoadScenario("rf 30|0|0|0\n"));
  const int kPosts = 2000;
  std::atomic<bool> posting{true};
  std::thread poster([&] {
    for (int i = 0; i < kPosts; i++) EXPECT_TRUE(sim_tuner_post_control("tpeg 1|00"));
    posting = false;
  });
  while (posting) ReadRf(t);
  poster.join();
  ReadRf(t);  // takes what the last polls left
  EXPECT_EQ(t.pendingTpegUnits(), (size_t)kPosts);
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

// Labels are UTF-8 in the scenario and code page 949 in the records, as the
// player reads them; a long name is cut on a whole character.
TEST(SimTuner, LabelsReachTheRecordsInTheChipsCodePage) {
  SimTuner t;
  ASSERT_TRUE(
      t.LoadScenario("ensemble 181280|KBS\nservice 한국방송 TV|0|0x1111|544|0\n"
                     "service 가나다라마바사아자차카타파하가나다|0|0x1112|544|0\n"
                     "service KBS1 TV|0|0x1113|544|0\n"));
  EnsembleRecord rec{};
  NxScanRequest req{0, 181280};
  DWORD n = 0;
  ASSERT_TRUE(t.IoControl(nullptr, IOCTL_NX_SCAN, &req, sizeof(req), &rec, sizeof(rec), &n));
  auto wide = [](const char* label) {
    wchar_t w[40] = {};
    MultiByteToWideChar(CP_ACP, 0, label, -1, w, 39);
    return std::wstring(w);
  };
  EXPECT_EQ(L"한국방송 TV", wide(rec.services[0].label));
  EXPECT_EQ(L"가나다라마바사아자차카타파하가", wide(rec.services[1].label));  // 30 of 31 bytes
  EXPECT_STREQ("KBS1 TV", rec.services[2].label);
}

// Text drawn on the service's background: a name in Korean renders as its
// own glyphs (a missing font would draw the same box for every character).
TEST(SimTsPicture, KoreanLabelsRenderTheirOwnGlyphs) {
  const uint32_t colour = 0x406080;
  auto labelBand = [&](const std::wstring& label) {
    Planes p;
    SimTsPicture(label, colour).Draw(0, 0, p.planes, p.strides);
    return p.Band(kSimTsLabelRect);
  };
  const std::vector<uint8_t> one = labelBand(L"가나다"), two = labelBand(L"다나가"), none = labelBand(L"");
  EXPECT_GT(Mismatches(one, none), 150) << "no ink";
  EXPECT_GT(Mismatches(one, two), 60) << "the same glyph for every character";
}

// The stream a tuned service broadcasts, decoded: its label, and the
// terminal's time of day when each picture fell due, moving with the
// platform clock.
TEST(SimTuner, TheServicesPicturesShowItsLabelAndTheTerminalTime) {
  struct Case {
    const char* scenarioLabel;
    const wchar_t* label;
  } cases[] = {{"KBS1 TV", L"KBS1 TV"}, {"한국방송 TV", L"한국방송 TV"}};
  pl_clock_set_manual(true);
  for (const Case& c : cases) {
    SimTuner t;
    ASSERT_TRUE(t.LoadScenario(std::string("ensemble 181280|KBS\nservice ") + c.scenarioLabel + "|0|0x1111|544|0\n"));
    // Half past a second: the quarter second buffered at the tune falls in
    // that second, the pictures two seconds later in the second after next.
    SYSTEMTIME st;
    GetLocalTime(&st);
    pl_clock_advance((1500 - st.wMilliseconds) % 1000);
    GetLocalTime(&st);
    const int64_t second = (st.wHour * 60 + st.wMinute) * 60 + st.wSecond;
    NxSetChannelRequest req{};
    req.frequency = 181280;
    req.sid = 0x1111;
    DWORD n = 0;
    ASSERT_TRUE(t.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &req, sizeof req, nullptr, 0, &n));
    std::vector<uint8_t> stream = ReadRing(t);
    const std::vector<uint8_t> first = LastPicture(stream);
    pl_clock_advance(2000);
    std::vector<uint8_t> more = ReadRing(t);
    stream.insert(stream.end(), more.begin(), more.end());
    const std::vector<uint8_t> later = LastPicture(stream);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(later.empty());

    SimTsPicture drawing(c.label, sim_ts_clip_colour(c.scenarioLabel));
    auto drawn = [&](int64_t s, const RECT& band) {
      Planes p;
      drawing.Draw(0, s * 1000, p.planes, p.strides);
      return p.Band(band);
    };
    auto band = [](const std::vector<uint8_t>& y, const RECT& rc) {
      Planes p;
      std::copy(y.begin(), y.end(), p.y.begin());
      return p.Band(rc);
    };
    EXPECT_LT(Mismatches(band(first, kSimTsLabelRect), drawn(second, kSimTsLabelRect)), 20);
    EXPECT_LT(Mismatches(band(later, kSimTsLabelRect), drawn(second, kSimTsLabelRect)), 20);
    const int rightNow = Mismatches(band(first, kSimTsTimeRect), drawn(second, kSimTsTimeRect));
    const int rightLater = Mismatches(band(later, kSimTsTimeRect), drawn(second + 2, kSimTsTimeRect));
    const int stale = Mismatches(band(later, kSimTsTimeRect), drawn(second, kSimTsTimeRect));
    // Two drawn times differ in 140 pixels or more (3 and 5 the least).
    EXPECT_LT(rightNow, 20) << c.scenarioLabel;
    EXPECT_LT(rightLater, 20) << c.scenarioLabel;
    EXPECT_GT(stale, 80) << c.scenarioLabel;
  }
  pl_clock_set_manual(false);
}

// The traffic channel of the ensemble that plays is tuned beside its
// television service, which keeps filling the ring; a data service on
// another frequency takes the tuner away.
// Opens the traffic stream (type 3) of the tuner, as the player does.
void OpenTrafficStream(SimTuner& t) {
  NxOpenStreamRequest open{};
  open.type = 3;
  open.unitSize = nx_stream_unit_size(3);
  open.unitCount = NX_STREAM_UNITS;
  DWORD n = 0;
  EXPECT_TRUE(t.IoControl(nullptr, IOCTL_NX_OPEN_STREAM, &open, sizeof open, nullptr, 0, &n));
}

// The traffic units the tuner has ready now.
int ReadTrafficUnits(SimTuner& t) {
  int got = 0;
  int32_t type = 3, index = 0;
  DWORD n = 0;
  while (t.IoControl(nullptr, IOCTL_NX_READ_STREAM, &type, 4, &index, 4, &n)) got++;
  return got;
}

TEST(SimTuner, TheTrafficCarouselSendsTheUnitsAgainAfterTheRepeatTime) {
  // Two units, then nothing for the repeat time, then the same two again;
  // without tpeg_repeat the service stays silent.
  for (bool repeat : {true, false}) {
    SimTuner t;
    std::string scenario = "tpeg 11|0101\ntpeg 21|0202\n";
    if (repeat) scenario += "tpeg_repeat 30000\n";
    ASSERT_TRUE(t.LoadScenario(scenario));
    pl_clock_set_manual(true);
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, L"Nx3420EventH3");
    OpenTrafficStream(t);
    auto units = [&] { return ReadTrafficUnits(t); };
    EXPECT_EQ(units(), 2) << repeat;
    pl_clock_advance(29000);
    EXPECT_EQ(units(), 0) << repeat;
    pl_clock_advance(2000);
    EXPECT_EQ(units(), repeat ? 2 : 0) << repeat;
    pl_clock_set_manual(false);
    CloseHandle(event);
  }
}

TEST(SimTuner, DataServiceOfThePlayingEnsembleKeepsTheTelevisionStream) {
  SimTuner t;
  ASSERT_TRUE(
      t.LoadScenario("ensemble 184736|MBC\nservice TV|0|0x1111|544|0\nservice TPEG|2|0xF1E00421|0|0\n"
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

}  // namespace

// The device's tuner plays its scenario once per run of the terminal: 600 s
// of the default scenario with one driver restart, made as the player makes
// it after the chip's error at 200 s (a new tuner), go on where the
// scenario is. The weak and lost reception of 60 to 150 s and the refused
// first tune do not come again.
class DeviceTuner : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"/tuner.played", "/tuner.rf", "/tuner.ctl"}) std::remove((pl_run_dir() + f).c_str());
    std::remove((pl_root_dir() + "/config/tuner.scenario").c_str());
    pl_clock_set_manual(true);
  }
  void TearDown() override {
    pl_clock_set_manual(false);
    std::remove((pl_run_dir() + "/tuner.played").c_str());
    std::remove((pl_root_dir() + "/config/tuner.scenario").c_str());
  }
  static bool Tune(SimTuner& t) {
    NxSetChannelRequest req{};
    req.frequency = 181280;
    req.sid = 0x1111;
    DWORD n = 0;
    return t.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &req, sizeof(req), nullptr, 0, &n);
  }
};

TEST_F(DeviceTuner, ADriverRestartDoesNotPlayTheScenarioAgain) {
  const uint64_t start = pl_clock_now_ms();
  auto first = std::make_unique<SimTuner>();
  ASSERT_TRUE(first->LoadDeviceScenario());
  EXPECT_FALSE(Tune(*first));  // the scenario's refused first tune
  EXPECT_TRUE(Tune(*first));
  // The player's RF poll every 900 ms, until the chip stops answering.
  std::vector<uint32_t> before;
  NxRfInfo rf{};
  while ((rf = ReadRf(*first)).cer != NX_CER_COMM_ERROR && pl_clock_now_ms() - start < 600000) {
    before.push_back(rf.snr);
    pl_clock_advance(900);
  }
  ASSERT_EQ(rf.cer, NX_CER_COMM_ERROR);
  EXPECT_GE(pl_clock_now_ms() - start, 200000u);
  EXPECT_NE(std::find(before.begin(), before.end(), 7u), before.end());  // weak
  EXPECT_NE(std::find(before.begin(), before.end(), 0u), before.end());  // lost

  // The driver restarted: a new tuner, with the chip still silent until 210 s.
  first.reset();
  SimTuner second;
  ASSERT_TRUE(second.LoadDeviceScenario());
  EXPECT_EQ(ReadRf(second).cer, NX_CER_COMM_ERROR);
  std::vector<uint32_t> after;
  while (pl_clock_now_ms() - start < 600000) {
    pl_clock_advance(900);
    rf = ReadRf(second);
    if (rf.cer != NX_CER_COMM_ERROR) after.push_back(rf.snr);
  }
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint32_t snr) { return snr == 30u; }));
  EXPECT_TRUE(Tune(second));  // the refused tune was the run's one
}

// Traffic units the scenario sends once (no tpeg_repeat) are not sent
// again by a tuner made later in the same run; a plain scenario load (a
// test's own tuner) plays all of it from its start.
TEST_F(DeviceTuner, TrafficUnitsSentOnceStaySent) {
  std::filesystem::create_directories(pl_root_dir() + "/config");
  std::ofstream(pl_root_dir() + "/config/tuner.scenario") << "tpeg 11|0101\ntpeg 21|0202\ntpeg_at 5000|22|0303\n";
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, L"Nx3420EventH3");
  auto units = [](SimTuner& t) {
    OpenTrafficStream(t);
    return ReadTrafficUnits(t);
  };
  {
    SimTuner first;
    ASSERT_TRUE(first.LoadDeviceScenario());
    EXPECT_EQ(units(first), 2);
  }
  pl_clock_advance(6000);
  SimTuner second;
  ASSERT_TRUE(second.LoadDeviceScenario());
  EXPECT_EQ(units(second), 1);  // only the one due at 5 s
  SimTuner own;
  ASSERT_TRUE(own.LoadScenarioFile(pl_root_dir() + "/config/tuner.scenario"));
  EXPECT_EQ(units(own), 2);
  CloseHandle(event);
}
