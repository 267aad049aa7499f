// The GPS page against a scripted MiddleWare (the record's display, the time
// in GMT as labelled, each start kind's tick limit) and the
// automatic page's collected reports.
#include "dorvane_gps.h"

#include "dorvane_cdma.h"
#include "dorvane_self.h"
#include "dorvane_testing.h"

namespace dorvane_test {
namespace {

const wchar_t kMeasuringHint[] =
    L"측정시 실내나 높은 건물이 많은 곳, 흐린날 에는 측정이 원할히 진행되지 않을 수 있습니다.";

GpsPosition Fix(int quality) {
  GpsPosition p{};
  p.valid = quality ? 1 : 0;
  p.year = 2026;
  p.month = 12;
  p.day = 17;
  p.hour = 1;
  p.minute = 2;
  p.second = 3;
  p.latitude = 37.5;
  p.longitude = 127.0;
  p.speed = 10;
  p.counter[1] = quality;
  p.counter[2] = 7;
  return p;
}

class GpsTest : public DorvaneTest {
 protected:
  void TearDown() override {
    delete page_;
    DorvaneTest::TearDown();
  }
  void Open() {
    page_ = new CGPSDlg(0);
    ASSERT_TRUE(page_->Create(IDD_GPS));
  }
  CString T(int id) { return Text(*page_, id); }
  bool ButtonsEnabled() {
    return Enabled(*page_, IDC_GPS_COLD) && Enabled(*page_, IDC_GPS_WARM) && Enabled(*page_, IDC_GPS_HOT) &&
           Enabled(*page_, IDC_GPS_BACK);
  }
  CGPSDlg* page_ = nullptr;
};

// The box is labelled GMT: it shows the fix's UTC time, the date as it came
// (late UTC hours are the next local day, never hour 24 and beyond).
TEST_F(GpsTest, TimeIsShownInGmtAsLabelled) {
  struct Case {
    int y, mo, d, h, mi, s;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {2026, 6, 1, 3, 4, 5, L"2026년 6월 1일 3시 4분 5초"},
      {2026, 6, 1, 15, 0, 0, L"2026년 6월 1일 15시 0분 0초"},
      {2026, 12, 31, 23, 59, 59, L"2026년 12월 31일 23시 59분 59초"},
      {0, 0, 0, 0, 0, 0, L"0년 0월 0일 0시 0분 0초"},  // no fix yet
  };
  for (const Case& c : cases) {
    GpsPosition p{};
    p.year = c.y;
    p.month = c.mo;
    p.day = c.d;
    p.hour = c.h;
    p.minute = c.mi;
    p.second = c.s;
    EXPECT_EQ(CGPSDlg::FormatTime(p), c.shown);
  }
}

TEST_F(GpsTest, RecordDisplay) {
  g.gps = Fix(0);
  g.gps.valid = 0;
  Open();
  EXPECT_EQ(T(IDC_GPS_STATUS), L"GPS가 정상 동작 하지 않습니다");
  EXPECT_EQ(T(IDC_GPS_HINT), kMeasuringHint);
  g.gps.counter[1] = 1;  // quality without the valid flag is enough
  ASSERT_TRUE(cltest::PumpUntil([&] { return T(IDC_GPS_STATUS) == L" GPS 정상 동작"; }, kPatience));
  EXPECT_EQ(T(IDC_GPS_HINT), L"");
  EXPECT_EQ(T(IDC_GPS_SPEED), L"18.520000");
  EXPECT_EQ(T(IDC_GPS_LAT), L"37.500000");
  EXPECT_EQ(T(IDC_GPS_LON), L"127.000000");
  EXPECT_EQ(T(IDC_GPS_SATS), L"7");
  EXPECT_EQ(T(IDC_GPS_VALID), L"0");
  EXPECT_EQ(T(IDC_GPS_QUALITY), L"1");
  EXPECT_EQ(T(IDC_GPS_TIME), L"2026년 12월 17일 1시 2분 3초");
}

TEST_F(GpsTest, EachStartFailsAtItsTickLimit) {
  struct Case {
    int button, resetType, ticks;
    const wchar_t* progress;
  };
  const Case cases[] = {
      {IDC_GPS_COLD, 2, 60, L"Cold Reset. GPS 측정중.."},
      {IDC_GPS_WARM, 1, 25, L"Warm Reset. GPS 측정중.."},
      {IDC_GPS_HOT, 0, 6, L"Hot Reset. GPS 측정중.."},
      {IDC_GPS_HOT, 0, 6, L"Hot Reset. GPS 측정중.."},  // counts from 0 again
  };
  g.gps = Fix(0);
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Press(*page_, c.button);
    EXPECT_TRUE(Called("GpsReset 8 " + std::to_string(c.resetType)));
    EXPECT_EQ(T(IDC_GPS_PROGRESS), c.progress);
    EXPECT_FALSE(ButtonsEnabled());
    ASSERT_TRUE(cltest::PumpUntil([&] { return ButtonsEnabled(); }, kPatience));
    EXPECT_EQ(g.gpsReads, c.ticks);
    EXPECT_EQ(T(IDC_GPS_STATUS), L"GPS가 정상 동작 하지 않습니다");
    EXPECT_EQ(T(IDC_GPS_HINT), kMeasuringHint);
    EXPECT_EQ(T(IDC_GPS_PROGRESS), L"");
  }
}

TEST_F(GpsTest, AFixPassesAtTheFirstTick) {
  g.gps = Fix(1);
  g.gps.valid = 0;
  Open();
  Press(*page_, IDC_GPS_COLD);
  ASSERT_TRUE(cltest::PumpUntil([&] { return ButtonsEnabled(); }, kPatience));
  EXPECT_EQ(g.gpsReads, 1);
  EXPECT_EQ(T(IDC_GPS_STATUS), L"GPS 정상 동작");
  EXPECT_EQ(T(IDC_GPS_HINT), L"");
}

// The automatic page runs the modem page, then the GPS page, and keeps what
// they reported after both have closed.
TEST_F(GpsTest, AutomaticDiagnosisCollectsTheReports) {
  struct Case {
    const char* what;
    int rssi;
    int quality;
    const wchar_t* modemLine;
    const wchar_t* modemResult;
    const wchar_t* gpsLine;
  };
  const Case cases[] = {
      {"all working", -80, 1, L"  데이터 콜 테스트 실패", L"  !!!!!!!!!!!!Gimblet 프로그램이 없습니다.",
       L"GPS 정상 동작"},
      {"no signal, no fix", -128, 0, L"", L"RSSI : -128 ( 불능 )", L"GPS가 정상 동작 하지 않습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g = Script{};
    g.rssi = c.rssi;
    g.gps = Fix(c.quality);
    CSelfDlg self;
    ASSERT_TRUE(self.Create(IDD_SELF));
    ASSERT_TRUE(cltest::PumpUntil([&] { return self.GpsPage() && !self.GpsPage()->GetSafeHwnd(); }, kPatience));
    cltest::Pump();
    EXPECT_EQ(self.ModemPage()->GetSafeHwnd(), nullptr);
    EXPECT_EQ(Text(self, IDC_SELF_MODEM), c.modemLine);
    EXPECT_EQ(Text(self, IDC_SELF_MODEM_RESULT), c.modemResult);
    EXPECT_EQ(Text(self, IDC_SELF_GPS), c.gpsLine);
    EXPECT_TRUE(Called("GpsReset 8 2"));
    self.DestroyWindow();
  }
}

}  // namespace
}  // namespace dorvane_test
