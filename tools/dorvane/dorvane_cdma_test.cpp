// The modem page against a scripted MiddleWare: the signal and registration
// readings to texts, the call test's broadcasts, the data test's call states
// and the checker's answers, and the automatic run's reports to its parent.
#include "dorvane_cdma.h"

#include "dorvane_report.h"
#include "dorvane_testing.h"

namespace dorvane_test {
namespace {

const wchar_t kInitialHint[] = L"건물등의 실내에서는 테스트가 원할하지 않을 수 있습니다.";
const wchar_t kNotWorking[] = L"  모뎀이 정상 동작하지 않습니다.";
const wchar_t kWorking[] = L"  모뎀이 정상 동작 중 입니다.";
const wchar_t kUsable[] = L"콜/데이터 사용 가능";

// A parent that keeps the modem page's reports in order.
class ReportSink : public CDialog {
 public:
  ReportSink() : CDialog(IDD_SELF) {}
  std::vector<std::pair<WPARAM, CString>> reports;

 protected:
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_DIAG_MODEM_REPORT) {
      reports.emplace_back(w, DorvaneTakeReport(l));
      return 0;
    }
    return CDialog::WindowProc(m, w, l);
  }
};

class ModemTest : public DorvaneTest {
 protected:
  void TearDown() override {
    Close();
    if (sink_) {
      sink_->DestroyWindow();
      delete sink_;
    }
    DorvaneTest::TearDown();
  }
  // Opens the page and waits for it to show the modem state.
  void Open(int autoTest) {
    Close();
    sink_ = sink_ ? sink_ : new ReportSink;
    if (!sink_->GetSafeHwnd()) {
      ASSERT_TRUE(sink_->Create(IDD_SELF));
    }
    page_ = new CCDMADlg(autoTest, sink_);
    ASSERT_TRUE(page_->Create(IDD_CDMA, sink_));
    ASSERT_TRUE(cltest::PumpUntil([&] { return !Text(*page_, IDC_CDMA_SERIAL).IsEmpty(); }, kPatience));
  }
  void Close() {
    delete page_;
    page_ = nullptr;
  }
  CString T(int id) { return Text(*page_, id); }
  bool ButtonsEnabled() {
    return Enabled(*page_, IDC_CDMA_BACK) && Enabled(*page_, IDC_CDMA_CALL) && Enabled(*page_, IDC_CDMA_DATA);
  }
  bool WaitFor(int id, const wchar_t* text) {
    return cltest::PumpUntil([&] { return T(id) == text; }, kPatience);
  }
  void Send(const wchar_t* name, WPARAM w, LPARAM l = 0) { page_->SendMessage(RegisterWindowMessage(name), w, l); }
  ReportSink* sink_ = nullptr;
  CCDMADlg* page_ = nullptr;
};

TEST_F(ModemTest, ReadingsToTexts) {
  struct Case {
    int rssi, ecio, status, registration;
    const wchar_t* state;
    const wchar_t* statusLine;
    const wchar_t* hint;
  };
  const Case cases[] = {
      {-85, -10, 1, 1, kUsable, L"", kInitialHint},  // sum -95
      // No service: the weak sum's text follows the no-signal text.
      {-128, -5, 1, 1, L"", kNotWorking, L"모뎀의 수신 감도가 좋지 않습니다."},
      {-100, -17, 1, 1, kUsable, kNotWorking, L"모뎀의 수신 감도가 좋지 않습니다."},  // sum -117
      {-100, -16, 1, 1, kUsable, L"", kInitialHint},                                  // sum -116
      {-80, -5, 1, 3, L"인증 실패", L"", kInitialHint},
      {-80, -5, 1, 4, L"등록 실패", L"", kInitialHint},
      {-80, -5, 0, 1, L"망 등록 안됨", L"", kInitialHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rssi * 1000 + c.ecio);
    g.rssi = c.rssi;
    g.ecio = c.ecio;
    g.status = c.status;
    g.registration = c.registration;
    Open(0);
    EXPECT_EQ(T(IDC_CDMA_STATE), c.state);
    EXPECT_EQ(T(IDC_CDMA_STATUS), c.statusLine);
    EXPECT_EQ(T(IDC_CDMA_HINT), c.hint);
    CString rssi, ecio;
    rssi.Format(L"%d", c.rssi);
    ecio.Format(L"%d", c.ecio);
    EXPECT_EQ(T(IDC_CDMA_RSSI), rssi);
    EXPECT_EQ(T(IDC_CDMA_ECIO), ecio);
  }
  EXPECT_EQ(T(IDC_CDMA_NUMBER), L"010-1234-5678");
  EXPECT_EQ(T(IDC_CDMA_SERIAL), L"S1234567890");  // first 11 characters
}

TEST_F(ModemTest, OwnNumberLayout) {
  EXPECT_EQ(CCDMADlg::FormatNumber("01012345678"), L"010-1234-5678");
  EXPECT_EQ(CCDMADlg::FormatNumber("0101234"), L"010-1234-");
  EXPECT_EQ(CCDMADlg::FormatNumber(""), L"--");
}

TEST_F(ModemTest, NoModemKeepsWaiting) {
  g.serial = "";
  sink_ = new ReportSink;
  ASSERT_TRUE(sink_->Create(IDD_SELF));
  page_ = new CCDMADlg(1, sink_);
  ASSERT_TRUE(page_->Create(IDD_CDMA, sink_));
  ASSERT_TRUE(WaitFor(IDC_CDMA_STATE, L"모뎀 인식 실패 : 모뎀을 확인하세요"));
  g.serial = "S9";
  ASSERT_TRUE(WaitFor(IDC_CDMA_SERIAL, L"S9"));
  // It ran the call test once the modem was there.
  EXPECT_TRUE(cltest::PumpUntil([] { return Called("Dial 7 01012345678"); }, kPatience));
}

TEST_F(ModemTest, CallTest) {
  struct Case {
    bool answers;
    bool hangUpReports;
    int dialResult;
    const wchar_t* result;
    const wchar_t* statusLine;
  };
  const Case cases[] = {
      {true, true, 1, L"  콜 테스트 성공", kWorking},
      {true, false, 1, L"  콜 테스트 성공", kWorking},  // no word of the end of the call
      {false, true, 1, L"  콜 테스트 실패", kNotWorking},
      {true, true, 0, L"  콜 테스트 실패", kNotWorking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.answers) + std::to_string(c.hangUpReports) + std::to_string(c.dialResult));
    Open(0);
    g.calls.clear();
    g.callAnswers = c.answers;
    g.hangUpReports = c.hangUpReports;
    g.dialResult = c.dialResult;
    Press(*page_, IDC_CDMA_CALL);
    EXPECT_TRUE(Called("Dial 7 01012345678"));
    ASSERT_TRUE(cltest::PumpUntil([&] { return ButtonsEnabled(); }, kPatience));
    EXPECT_EQ(T(IDC_CDMA_CALL_RESULT), c.result);
    EXPECT_EQ(T(IDC_CDMA_STATUS), c.statusLine);
    // A connected call is hung up at once.
    EXPECT_EQ(Called("HangUp 7"), c.answers && c.dialResult);
    cltest::Pump();
    EXPECT_EQ(T(IDC_CDMA_CALL_RESULT), c.result);
  }
}

// Calls the page did not place: a passenger's call that rings, connects and
// is ended by the network while no test runs, and the same during a data
// test. The page shows no call result, hangs nothing up and keeps its state;
// its own call test afterwards is judged as before.
TEST_F(ModemTest, OtherCallsAreNeitherJudgedNorHungUp) {
  HANDLE f = CreateFile(L"\\Programs\\Gimblet.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  const std::vector<WPARAM> passengerCall = {msg::kDsRinging, msg::kDsConnect, msg::kDsNoCarrier};
  for (int autoTest : {0, 1}) {
    SCOPED_TRACE(autoTest);
    g.calls.clear();
    if (autoTest) {
      // The automatic run waits for the checker's answer: its data test runs.
      g.callAnswers = true;
      g.hangUpReports = false;
      if (sink_) sink_->reports.clear();
      Open(1);
      ASSERT_TRUE(cltest::PumpUntil([] { return Called("DataConnect 7"); }, kPatience));
      cltest::Pump();
      ASSERT_EQ(sink_->reports, (std::vector<std::pair<WPARAM, CString>>{}));
    } else {
      Open(0);
    }
    CString result = T(IDC_CDMA_CALL_RESULT), status = T(IDC_CDMA_STATUS), hint = T(IDC_CDMA_HINT);
    CString progress = T(IDC_CDMA_PROGRESS);
    bool buttons = ButtonsEnabled();
    g.calls.clear();
    for (WPARAM code : passengerCall) Send(msg::kKorvexBroadcast, code);
    cltest::Pump();
    EXPECT_FALSE(Called("HangUp 7"));
    EXPECT_EQ(T(IDC_CDMA_CALL_RESULT), result);
    EXPECT_EQ(T(IDC_CDMA_STATUS), status);
    EXPECT_EQ(T(IDC_CDMA_HINT), hint);
    EXPECT_EQ(T(IDC_CDMA_PROGRESS), progress);
    EXPECT_EQ(ButtonsEnabled(), buttons);
    if (autoTest) {
      EXPECT_EQ(sink_->reports, (std::vector<std::pair<WPARAM, CString>>{}));
      EXPECT_FALSE(Called("DataConnect 7"));  // no second data test
    }
  }
  // The page's own call test afterwards: judged as before, on both endings.
  Open(0);
  for (bool answers : {true, false}) {
    g.calls.clear();
    g.callAnswers = answers;
    g.hangUpReports = true;
    Press(*page_, IDC_CDMA_CALL);
    ASSERT_TRUE(cltest::PumpUntil([&] { return ButtonsEnabled(); }, kPatience));
    cltest::Pump();
    EXPECT_EQ(T(IDC_CDMA_CALL_RESULT), answers ? L"  콜 테스트 성공" : L"  콜 테스트 실패");
    EXPECT_EQ(T(IDC_CDMA_STATUS), answers ? kWorking : kNotWorking);
    EXPECT_EQ(Called("HangUp 7"), answers);
    // The end of the call the page hung up is not a second verdict.
    EXPECT_EQ(T(IDC_CDMA_CALL_RESULT), answers ? L"  콜 테스트 성공" : L"  콜 테스트 실패");
  }
  DeleteFile(L"\\Programs\\Gimblet.exe");
}

TEST_F(ModemTest, NoCallWithoutServiceOrSignal) {
  for (int noSignal : {0, 1}) {
    g.status = noSignal ? 1 : 0;
    g.rssi = noSignal ? -128 : -80;
    Open(0);
    g.calls.clear();
    Press(*page_, IDC_CDMA_CALL);
    EXPECT_FALSE(Called("Dial 7 01012345678"));
    EXPECT_TRUE(ButtonsEnabled());
  }
}

TEST_F(ModemTest, RegistrationErrorsDuringTheCall) {
  struct Case {
    unsigned detail;
    const wchar_t* hint;
  };
  const Case cases[] = {
      {msg::kErrRegistration, L"등록 실패 : 모뎀 전화번호를 확인하시기 바랍니다."},
      {msg::kErrAuthentication, L"인증 실패 : AKey를 확인하시기 바랍니다."},
  };
  for (const Case& c : cases) {
    Open(0);
    Send(msg::kKorvexBroadcast, msg::kError, c.detail);
    EXPECT_EQ(T(IDC_CDMA_HINT), c.hint);
    EXPECT_EQ(T(IDC_CDMA_STATUS), kNotWorking);
  }
}

// The checker's file sits in the program folder; its answer is sent here as
// the checker would send it.
TEST_F(ModemTest, DataTestAnswers) {
  HANDLE f = CreateFile(L"\\Programs\\Gimblet.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  struct Case {
    WPARAM answer;
    const wchar_t* result;
    const wchar_t* statusLine;
    const wchar_t* hint;
  };
  const Case cases[] = {
      {0, L"  데이터 콜 테스트 성공", kWorking, kInitialHint},
      {10060, L"  데이터 콜 테스트 실패", kNotWorking, L"Data : server connection time out"},
      {10061, L"  데이터 콜 테스트 실패", kNotWorking, L"Data : Error Type (10061)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Open(0);
    g.calls.clear();
    Press(*page_, IDC_CDMA_DATA);
    EXPECT_EQ(T(IDC_CDMA_PROGRESS), L"데이터 콜 테스트 중..");
    EXPECT_FALSE(ButtonsEnabled());
    cltest::Pump();  // the call comes up; the checker starts
    EXPECT_FALSE(Called("DataDisconnect 7"));
    page_->SendMessage(msg::kSocketError, c.answer, 0);
    EXPECT_EQ(T(IDC_CDMA_DATA_RESULT), c.result);
    EXPECT_EQ(T(IDC_CDMA_STATUS), c.statusLine);
    EXPECT_EQ(T(IDC_CDMA_HINT), c.hint);
    EXPECT_TRUE(Called("DataDisconnect 7"));
    cltest::Pump();  // the call goes down: the result stands
    EXPECT_EQ(T(IDC_CDMA_DATA_RESULT), c.result);
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_EQ(T(IDC_CDMA_PROGRESS), L"");
  }
  // An answer nobody waits for changes nothing.
  page_->SendMessage(msg::kSocketError, 10060, 0);
  EXPECT_EQ(T(IDC_CDMA_DATA_RESULT), L"  데이터 콜 테스트 실패");
  EXPECT_EQ(T(IDC_CDMA_HINT), L"Data : Error Type (10061)");
  DeleteFile(L"\\Programs\\Gimblet.exe");
}

TEST_F(ModemTest, DataTestFailures) {
  struct Case {
    const char* what;
    int dataResult;
    bool comesUp;
    const wchar_t* folder;
    const wchar_t* result;
    const wchar_t* statusLine;
    const wchar_t* hint;
  };
  const Case cases[] = {
      {"refused", 0, true, L"\\Programs", L"  데이터 콜 실패", kNotWorking, L"모뎀의 수신 강도가 좋지 않습니다(-128)."},
      {"never up", 1, false, L"\\Programs", L"  데이터 콜 테스트 실패", kNotWorking, L"데이터 콜 연결 실패"},
      {"no checker", 1, true, L"\\Programs", L"  데이터 콜 테스트 실패", L"  !!!!!!!!!!!!Gimblet 프로그램이 없습니다.",
       L"데이터 콜 연결 실패"},
      {"no folder", 1, true, nullptr, L"  데이터 콜 테스트 실패", kNotWorking, L"데이터 콜 연결 실패"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetProgramPath(c.folder);
    g.dataResult = c.dataResult;
    g.dataComesUp = c.comesUp;
    Open(0);
    g.calls.clear();
    Press(*page_, IDC_CDMA_DATA);
    ASSERT_TRUE(cltest::PumpUntil([&] { return ButtonsEnabled() && T(IDC_CDMA_PROGRESS).IsEmpty(); }, kPatience));
    cltest::Pump();
    EXPECT_EQ(T(IDC_CDMA_DATA_RESULT), c.result);
    EXPECT_EQ(T(IDC_CDMA_STATUS), c.statusLine);
    EXPECT_EQ(T(IDC_CDMA_HINT), c.hint);
    // A call that came up is never left up.
    if (c.dataResult && c.comesUp) {
      EXPECT_TRUE(Called("DataDisconnect 7"));
    }
  }
}

TEST_F(ModemTest, AutomaticRunReportsAndCloses) {
  struct Case {
    const char* what;
    int rssi;
    bool checker;
    std::vector<std::pair<WPARAM, CString>> reports;
    bool dialled;
  };
  const Case cases[] = {
      {"no signal", -128, false, {{2, L"RSSI : -128 ( 불능 )"}, {3, L""}}, false},
      {"no checker",
       -80,
       false,
       {{2, L"  !!!!!!!!!!!!Gimblet 프로그램이 없습니다."}, {1, L"  데이터 콜 테스트 실패"}, {3, L""}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.rssi = c.rssi;
    g.hangUpReports = false;
    g.calls.clear();
    if (sink_) sink_->reports.clear();
    Open(1);
    EXPECT_FALSE(Enabled(*page_, IDC_CDMA_BACK));
    HWND h = page_->GetSafeHwnd();
    ASSERT_TRUE(cltest::PumpUntil([&] { return !IsWindow(h); }, kPatience));
    cltest::Pump();
    EXPECT_EQ(sink_->reports, c.reports);
    EXPECT_EQ(Called("Dial 7 01012345678"), c.dialled);
    EXPECT_TRUE(Called("DeregisterClient 7"));
  }
}

// A report carries its own copy: the page may change its text afterwards.
TEST_F(ModemTest, ReportsCarryCopies) {
  sink_ = new ReportSink;
  ASSERT_TRUE(sink_->Create(IDD_SELF));
  std::wstring text = L"first";
  DorvanePostReport(*sink_, WM_DIAG_MODEM_REPORT, 2, text.c_str());
  text = L"changed";
  cltest::Pump();
  ASSERT_EQ(sink_->reports.size(), 1u);
  EXPECT_EQ(sink_->reports[0].second, L"first");
}

}  // namespace
}  // namespace dorvane_test
