// The GPS diagnosis page.
#include "dorvane_gps.h"

#include "dorvane_report.h"
#include "dorvane_resource.h"

namespace {

const wchar_t kMeasuringHint[] =
    L"측정시 실내나 높은 건물이 많은 곳, 흐린날 에는 측정이 원할히 진행되지 않을 수 있습니다.";
const wchar_t kNotWorking[] = L"GPS가 정상 동작 하지 않습니다";
// Turns the record's speed from knots into km/h: 10 knots are shown as 18.52.
constexpr double kKmPerKnot = 1.852;

struct Kind {
  int resetType;  // GpsReset argument: 2 cold, 1 warm, 0 hot
  int tickLimit;
  const wchar_t* progress;
};
// StartKind indexes this table, so the rows must keep its order. Ticks come once a second, which
// gives a cold test about 60 seconds, a warm one 25 and a hot one 6.
const Kind kKinds[CGPSDlg::kStartKinds] = {
    {2, 60, L"Cold Reset. GPS 측정중.."},
    {1, 25, L"Warm Reset. GPS 측정중.."},
    {0, 6, L"Hot Reset. GPS 측정중.."},
};

// The record's counters: RMC sentences applied, GGA fix quality, satellites used.
int FixQuality(const GpsPosition& p) { return p.counter[1]; }
int Satellites(const GpsPosition& p) { return p.counter[2]; }

}  // namespace

BEGIN_MESSAGE_MAP(CGPSDlg, CDialog)
ON_BN_CLICKED(IDC_GPS_COLD, OnCold)
ON_BN_CLICKED(IDC_GPS_WARM, OnWarm)
ON_BN_CLICKED(IDC_GPS_HOT, OnHot)
ON_BN_CLICKED(IDC_GPS_BACK, OnBack)
ON_WM_TIMER()
END_MESSAGE_MAP()

CGPSDlg::CGPSDlg(int autoTest, CWnd* parent) : CDialog(IDD_GPS, parent), m_nAutoTest(autoTest) {}

CGPSDlg::~CGPSDlg() { Release(); }

// Deregisters while m_mw is still bound, then zeroes the handle so that the destructor, running
// after OnBack, does not deregister it again.
void CGPSDlg::Release() {
  if (m_hMiddleware) MwDeregisterClient(m_mw, m_hMiddleware);
  m_hMiddleware = 0;
  UnbindMiddleWare(&m_mw);
}

int CGPSDlg::TickLimit(StartKind kind) { return kKinds[kind].tickLimit; }

// Numbers are not padded: 5 March 2024, 07:08:09 reads "2024년 3월 5일 7시 8분 9초".
CString CGPSDlg::FormatTime(const GpsPosition& p) {
  CString s;
  s.Format(L"%d년 %d월 %d일 %d시 %d분 %d초", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return s;
}

// The strings reach the controls only through UpdateData(FALSE), so a changed member stays
// invisible until that call.
void CGPSDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_GPS_SATS, m_strSats);
  DDX_Text(dx, IDC_GPS_VALID, m_strValid);
  DDX_Text(dx, IDC_GPS_STATUS, m_strStatus);
  DDX_Text(dx, IDC_GPS_LAT, m_strLat);
  DDX_Text(dx, IDC_GPS_LON, m_strLon);
  DDX_Text(dx, IDC_GPS_TIME, m_strTime);
  DDX_Text(dx, IDC_GPS_SPEED, m_strSpeed);
  DDX_Text(dx, IDC_GPS_QUALITY, m_strQuality);
}

BOOL CGPSDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  DorvanePrint("BOOL CGPSDlg::OnInitDialog()\n");
  SetWindowPos(nullptr, 0, 0, 800, 480, SWP_NOZORDER);
  BindMiddleWare(&m_mw);
  m_hMiddleware = MwRegisterClient(m_mw, m_hWnd);
  // A failed registration is only logged: the page goes on reading the record, and Release skips
  // the deregistration for a zero handle.
  if (!m_hMiddleware) DorvanePrint("RegisterClient NULL %lu\n", static_cast<unsigned long>(GetLastError()));
  m_gps = MwGetGpsData(m_mw);
  ShowGpsRecord();
  SetTimer(kLiveTimer, 1000);
  UpdateData(FALSE);
  if (m_nAutoTest) Start(kCold);
  return TRUE;
}

// Includes the back button, so a running test can neither be overlapped by another nor left by
// that button.
void CGPSDlg::EnableButtons(BOOL enable) {
  for (int id : {IDC_GPS_COLD, IDC_GPS_WARM, IDC_GPS_HOT, IDC_GPS_BACK}) {
    ::EnableWindow(::GetDlgItem(m_hWnd, id), enable);
  }
}

void CGPSDlg::ShowGpsRecord() {
  m_strSats.Format(L"%d", Satellites(m_gps));
  m_strValid.Format(L"%d", m_gps.valid);
  m_strQuality.Format(L"%d", FixQuality(m_gps));
  m_strLat.Format(L"%f", m_gps.latitude);
  m_strLon.Format(L"%f", m_gps.longitude);
  m_strTime = FormatTime(m_gps);
  m_strSpeed.Format(L"%f", m_gps.speed * kKmPerKnot);
  // Either sign is enough for the normal status here, whereas TestTick ends a test early on the
  // fix quality alone.
  if (m_gps.valid == 1 || FixQuality(m_gps) != 0) {
    m_strStatus = L" GPS 정상 동작";
  } else {
    m_strStatus = kNotWorking;
    SetHint(kMeasuringHint);
  }
  UpdateData(FALSE);
}

// Stops the live timer first, so that while the test runs only TestTick reads and shows the
// record.
void CGPSDlg::Start(StartKind kind) {
  KillTimer(kLiveTimer);
  m_strStatus.Empty();
  MwGpsReset(m_mw, m_hMiddleware, kKinds[kind].resetType);
  m_nTicks[kind] = 0;
  SetTimer(TestTimer(kind), 1000);
  SetHint(kMeasuringHint);
  SetDlgItemText(IDC_GPS_PROGRESS, kKinds[kind].progress);
  EnableButtons(FALSE);
  UpdateData(FALSE);
}

// Without a fix, a hot test (limit 6) returns early on ticks 1 to 5 and gives up on the sixth,
// where 6 < 6 fails.
void CGPSDlg::TestTick(StartKind kind) {
  ++m_nTicks[kind];
  m_gps = MwGetGpsData(m_mw);
  ShowGpsRecord();
  if (FixQuality(m_gps) != 0) {
    m_strStatus = L"GPS 정상 동작";
    SetHint(L"");
  } else if (m_nTicks[kind] < kKinds[kind].tickLimit) {
    UpdateData(FALSE);
    return;
  } else {
    m_strStatus = kNotWorking;
    SetHint(kMeasuringHint);
  }
  KillTimer(TestTimer(kind));
  m_nTicks[kind] = 0;
  SetDlgItemText(IDC_GPS_PROGRESS, L"");
  // An automatic run reports to the parent and closes after 5 seconds with its buttons still
  // disabled; a manual one goes back to live display.
  if (m_nAutoTest) {
    SetHint(L"5초후 테스트가 종료 됩니다.");
    CWnd* parent = GetParent();
    if (parent) DorvanePostReport(parent->GetSafeHwnd(), WM_DIAG_GPS_REPORT, 1, m_strStatus.GetString());
    SetTimer(kCloseTimer, 5000);
  } else {
    SetTimer(kLiveTimer, 1000);
    EnableButtons(TRUE);
  }
  UpdateData(FALSE);
}

void CGPSDlg::OnBack() {
  // The timers stop before Release, so no later tick reads through the binding it gives up.
  for (UINT_PTR t : {kLiveTimer, TestTimer(kCold), TestTimer(kWarm), TestTimer(kHot)}) KillTimer(t);
  Release();
  DestroyWindow();
}

void CGPSDlg::OnTimer(UINT_PTR id) {
  if (id >= TestTimer(kCold) && id <= TestTimer(kHot)) {
    // Reverses TestTimer, so a test timer's id must stay its kind plus one.
    TestTick(static_cast<StartKind>(id - 1));
  } else if (id == kLiveTimer) {
    m_gps = MwGetGpsData(m_mw);
    ShowGpsRecord();
    if (FixQuality(m_gps) != 0) SetHint(L"");
  } else if (id == kCloseTimer) {
    // Windows timers repeat, so this one is stopped at its first tick; OnBack does not stop it.
    KillTimer(kCloseTimer);
    OnBack();
  } else {
    CDialog::OnTimer(id);
  }
}
