// The modem diagnosis page.
#include "dorvane_cdma.h"

#include <string>

#include "dorvane_report.h"
#include "dorvane_resource.h"
#include "shared/messages.h"
#include "shared/registry_keys.h"

namespace {

const wchar_t kNotWorking[] = L"  모뎀이 정상 동작하지 않습니다.";
const wchar_t kWorking[] = L"  모뎀이 정상 동작 중 입니다.";
const wchar_t kCallFailed[] = L"  콜 테스트 실패";
const wchar_t kDataTestFailed[] = L"  데이터 콜 테스트 실패";
const wchar_t kDataLinkFailed[] = L"데이터 콜 연결 실패";
// Starts with a line break because it is appended to a hint that already fills the line above.
const wchar_t kThenGps[] = L"\n5초후 GPS 테스트가 자동으로 진행 됩니다.";
// Only looked for, never started: OnRasConnect uses it to choose the status text when the program
// folder holds no checker.
const wchar_t kCardChecker[] = L"\\Storage Card\\Programs\\Gimblet.exe";
// The checker's path (folder and name) holds 64 characters with its terminator.
constexpr size_t kCheckerPathChars = 64;
// Digits past the eleventh are cut before the number is shown and before it is dialled.
constexpr int kNumberDigits = 11;
constexpr int kSerialChars = 11;
// Below this sum of RSSI and Ec/Io the signal is too weak for the tests.
constexpr int kWeakSignalSum = -116;
// The Winsock code WSAETIMEDOUT, which gets its own hint text in OnSocketError.
constexpr UINT kWsaTimedOut = 10060;

// Tests for the file by opening it for reading. The contents are not looked at, so an empty file
// counts as present, while one that cannot be opened counts as missing.
bool IsProgram(LPCWSTR path) {
  HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// A shorter or empty number passes through unchanged, since substr from position 0 accepts any
// length.
std::string OwnDigits(const DorvaneModemMw& mw) { return MwPhoneNumber(mw).substr(0, kNumberDigits); }

// The voice-call states of "WM_KORVEX_BROADCAST" (connect, ringing, no
// carrier, caller number and the other dial events).
bool IsCallState(WPARAM code) { return (code & ~static_cast<WPARAM>(0xFF)) == 0x100; }

}  // namespace

// Only the buttons and the timer are routed here. The modem's broadcasts and the checker's answer
// are picked out in WindowProc.
BEGIN_MESSAGE_MAP(CCDMADlg, CDialog)
ON_BN_CLICKED(IDC_CDMA_BACK, OnBack)
ON_BN_CLICKED(IDC_CDMA_CALL, OnCallTest)
ON_BN_CLICKED(IDC_CDMA_DATA, OnDataTest)
ON_WM_TIMER()
END_MESSAGE_MAP()

CCDMADlg::CCDMADlg(int autoTest, CWnd* parent) : CDialog(IDD_CDMA, parent), m_nAutoTest(autoTest) {}

CCDMADlg::~CCDMADlg() { Release(); }

// Runs from OnBack and again from the destructor. The client is deregistered first because that
// call still goes through m_mw, and the zeroed handle keeps a second run from deregistering again.
void CCDMADlg::Release() {
  if (m_hMiddleware) MwDeregisterClient(m_mw, m_hMiddleware);
  m_hMiddleware = 0;
  UnbindMiddleWare(&m_mw);
}

// Cuts the digits 3-4-4. Missing parts stay empty but both dashes remain: "0101234" gives
// "010-1234-" and an empty string gives "--".
CString CCDMADlg::FormatNumber(const std::string& digits) {
  std::wstring d(digits.begin(), digits.end());
  // The check on from is needed because substr throws when the start lies past the end of the
  // string.
  auto part = [&](size_t from, size_t n) { return from < d.size() ? d.substr(from, n) : std::wstring(); };
  return CString((part(0, 3) + L"-" + part(3, 4) + L"-" + part(7, 4)).c_str());
}

// UpdateData(FALSE) copies these members to the controls, so a method that changes one must call
// it before the text shows. The hint and progress lines are not among them; SetHint and
// SetProgress write those at once.
void CCDMADlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_CDMA_NUMBER, m_strNumber);
  DDX_Text(dx, IDC_CDMA_STATUS, m_strStatus);
  DDX_Text(dx, IDC_CDMA_STATE, m_strModemState);
  DDX_Text(dx, IDC_CDMA_RSSI, m_strRssi);
  DDX_Text(dx, IDC_CDMA_ECIO, m_strEcIo);
  DDX_Text(dx, IDC_CDMA_CALL_RESULT, m_strCallResult);
  DDX_Text(dx, IDC_CDMA_SERIAL, m_strSerial);
  DDX_Text(dx, IDC_CDMA_DATA_RESULT, m_strDataResult);
}

BOOL CCDMADlg::OnInitDialog() {
  CDialog::OnInitDialog();
  DorvanePrint("AutoTest : %d\n", m_nAutoTest);
  BindMiddleWare(&m_mw);
  m_hMiddleware = MwRegisterClient(m_mw, m_hWnd);
  if (!m_hMiddleware) DorvanePrint("RegisterClient NULL %lu\n", static_cast<unsigned long>(GetLastError()));
  m_nSignal = m_nConnected = 0;
  m_eData = kDataIdle;
  m_bCallRunning = false;
  SetWindowPos(nullptr, 0, 0, 800, 480, SWP_NOZORDER);
  // Every program that registers the same name gets the same message id, which is how the sender
  // and this page agree on it. The id is known only at run time.
  m_uBroadcast = RegisterWindowMessage(msg::kKorvexBroadcast);
  m_uRasConnect = RegisterWindowMessage(msg::kKorvexRasConnect);
  DorvanePrint("WM_KORVEX_MSG set x%x\n", m_uBroadcast);
  MwDataOption(m_mw, m_hMiddleware, 1);
  // Polls once a second until the modem gives a serial number. The first readings, and in
  // automatic mode the tests, wait for that.
  SetTimer(kSerialTimer, 1000);
  UpdateData(FALSE);
  if (m_nAutoTest) EnableButtons(FALSE);
  return TRUE;
}

void CCDMADlg::EnableButtons(BOOL enable) {
  for (int id : {IDC_CDMA_BACK, IDC_CDMA_CALL, IDC_CDMA_DATA}) ::EnableWindow(::GetDlgItem(m_hWnd, id), enable);
}

// The text is posted as a copy, so the caller may change its string afterwards. Without a parent
// the report is dropped.
void CCDMADlg::Report(WPARAM code, const CString& text) {
  CWnd* parent = GetParent();
  if (parent) DorvanePostReport(parent->GetSafeHwnd(), WM_DIAG_MODEM_REPORT, code, text.GetString());
}

void CCDMADlg::OnBack() {
  Release();
  DestroyWindow();
}

void CCDMADlg::OnTimer(UINT_PTR id) {
  if (id == kSerialTimer) {
    std::string serial = MwSerialNumber(m_mw).substr(0, 15);
    if (!serial.empty()) {
      // Stopped before ShowModemState, which in automatic mode starts the call test; another tick
      // would read everything and dial again.
      KillTimer(kSerialTimer);
      std::wstring w(serial.begin(), serial.end());
      m_strSerial = CString(w.c_str()).Left(kSerialChars);
      // Read only here. ShowModemState and OnCallTest both judge by this stored value.
      m_nModemStatus = MwModemStatus(m_mw);
      ShowModemState();
    } else {
      m_strModemState = L"모뎀 인식 실패 : 모뎀을 확인하세요";
    }
    UpdateData(FALSE);
    return;
  }
  if (id == kCloseTimer) {
    KillTimer(kCloseTimer);
    CWnd* parent = GetParent();
    // Must come before OnBack, because the parent can no longer be found once the window is
    // destroyed.
    if (parent) DorvanePostReport(parent->GetSafeHwnd(), WM_DIAG_MODEM_REPORT, 3, nullptr);
    OnBack();
    return;
  }
  CDialog::OnTimer(id);
}

// The checks run in order and a later hint replaces an earlier one. RSSI -128 with Ec/Io -5 sums
// to -133, below -116, so the weak-signal hint is what stays on the page. Scheduling the close
// twice only restarts the same timer.
void CCDMADlg::ShowModemState() {
  m_strNumber = FormatNumber(OwnDigits(m_mw));
  int rssi = MwRssi(m_mw);
  m_strRssi.Format(L"%d", rssi);
  if (rssi == kRssiNoService) {
    m_strNoSignal = L"RSSI : -128 ( 불능 )";
    m_nSignal = 0;
    m_strStatus = kNotWorking;
    if (m_nAutoTest) {
      Report(2, m_strNoSignal);
      SetHint(L"모뎀의 수신 감도가 좋지 않습니다(-128).\n5초후 GPS 테스트가 자동으로 진행 됩니다.");
      ScheduleClose();
    } else {
      SetHint(L"모뎀의 수신 감도가 좋지 않습니다(-128).");
    }
  } else {
    m_nSignal = 1;
  }
  int ecio = MwEcIo(m_mw);
  m_strEcIo.Format(L"%d", ecio);
  // The limit itself still passes: -100 and -16 make -116 and are accepted, -100 and -17 make -117
  // and are weak.
  if (rssi + ecio < kWeakSignalSum) {
    m_strStatus = kNotWorking;
    if (m_nAutoTest) {
      SetHint(L"모뎀의 수신 강도가 좋지 않습니다.\n5초후 GPS 테스트가 자동으로 진행 됩니다.");
      ScheduleClose();
    } else {
      SetHint(L"모뎀의 수신 감도가 좋지 않습니다.");
    }
  }
  m_nRegistration = MwRegistration(m_mw);
  // The first match wins, so a failed authentication or registration hides the modem status.
  if (m_nRegistration == 3) {
    m_strModemState = L"인증 실패";
  } else if (m_nRegistration == 4) {
    m_strModemState = L"등록 실패";
  } else if (m_nModemStatus == 0) {
    m_strModemState = L"망 등록 안됨";
  } else if (m_nModemStatus == 1 && m_nSignal == 1) {
    m_strModemState = L"콜/데이터 사용 가능";
  }
  UpdateData(FALSE);
  // The same conditions as for the usable text above; with no service m_nSignal is 0 and nothing
  // is dialled.
  if (m_nAutoTest && m_nRegistration != 3 && m_nRegistration != 4 && m_nModemStatus == 1 && m_nSignal == 1) {
    OnCallTest();
  }
}

// Only starts the test. Unless dialling fails at once, the verdict comes later through
// OnBroadcast, and the buttons stay disabled until then.
void CCDMADlg::OnCallTest() {
  m_strCallResult.Empty();
  m_nConnected = 0;
  EnableButtons(FALSE);
  if (m_nModemStatus == 0 || m_nSignal != 1) {
    if (!m_nAutoTest) EnableButtons(TRUE);
    UpdateData(FALSE);
    return;
  }
  std::string own = OwnDigits(m_mw);
  SetProgress(L"콜 테스트중..");
  if (!MwDial(m_mw, m_hMiddleware, own.c_str())) {
    DorvanePrint("dial false %lu\n", static_cast<unsigned long>(GetLastError()));
    m_strCallResult = kCallFailed;
    m_strStatus = kNotWorking;
    // Cleared before CallTestEnded, because in automatic mode that call starts the data test,
    // which sets its own progress text.
    SetProgress(L"");
    SetHint(L"");
    CallTestEnded(true);
  } else {
    // From here on OnBroadcast takes call states as belonging to this page's own call.
    m_bCallRunning = true;
  }
  UpdateData(FALSE);
}

// The call test's end: the automatic run goes on with the data test (a
// failed call reports its result first), a manual run gives the buttons back.
void CCDMADlg::CallTestEnded(bool reportResult) {
  // Cleared first, so that a late no-carrier from the call just hung up is treated as another
  // call's state and gives no second verdict.
  m_bCallRunning = false;
  if (m_nAutoTest) {
    if (reportResult) Report(2, m_strCallResult);
    OnDataTest();
  } else {
    EnableButtons(TRUE);
  }
}

void CCDMADlg::OnBroadcast(WPARAM code, LPARAM detail) {
  if (IsCallState(code) && !m_bCallRunning) {
    // Another call's state (a passenger's call, or the end of the call this
    // page already hung up): the page neither judges nor hangs it up.
    DorvanePrint("\tcall state x%x outside the call test\n", static_cast<unsigned>(code));
    if (code == msg::kDsNoCarrier) m_nConnected = 0;
    return;
  }
  if (code == msg::kDsConnect) {
    DorvanePrint("\tDS_CONNECT\n");
    MwHangUp(m_mw, m_hMiddleware);
    m_strCallResult = L"  콜 테스트 성공";
    m_strStatus = kWorking;
    m_nConnected = 1;
    SetHint(L"");
    // The call has answered and is hung up: the test is over. The modem
    // need not report the end of a call it hung up itself, so the sequence
    // goes on here rather than waiting for that.
    CallTestEnded(false);
  } else if (code == msg::kDsNoCarrier) {
    DorvanePrint("\tDS_NOCARRIER\n");
    // No carrier without an earlier connect means the call was never answered.
    bool failed = m_nConnected == 0;
    if (failed) {
      m_strCallResult = kCallFailed;
      m_strStatus = kNotWorking;
    }
    CallTestEnded(failed);
    m_nConnected = 0;
    SetHint(L"");
  } else if (code == msg::kError) {
    if (detail == static_cast<LPARAM>(msg::kErrRegistration) ||
        detail == static_cast<LPARAM>(msg::kErrAuthentication)) {
      bool reg = detail == static_cast<LPARAM>(msg::kErrRegistration);
      DorvanePrint(reg ? "\tERR_REGISTRATION\n" : "\tERR_AUTHENTICATION\n");
      m_strStatus = kNotWorking;
      m_strError =
          reg ? L"등록 실패 : 모뎀 전화번호를 확인하시기 바랍니다." : L"인증 실패 : AKey를 확인하시기 바랍니다.";
      SetHint(m_strError.GetString());
      SetProgress(L"");
    }
    // Does not go through CallTestEnded, because the text to report is m_strError and not the call
    // result. The flag is cleared before the data test starts, so later states of this call are
    // ignored.
    if (m_nAutoTest && m_bCallRunning) {
      m_bCallRunning = false;
      Report(2, m_strError);
      OnDataTest();
    }
  } else if (!m_nAutoTest) {
    EnableButtons(TRUE);
  }
  SetProgress(L"");
  UpdateData(FALSE);
}

// Starts the data call and returns. The phase in m_eData then decides how OnRasConnect and
// WindowProc treat what arrives: dialling, then checking, then idle.
void CCDMADlg::OnDataTest() {
  SetProgress(L"데이터 콜 테스트 중..");
  m_strDataResult.Empty();
  m_strStatus.Empty();
  EnableButtons(FALSE);
  if (MwDataConnect(m_mw, m_hMiddleware)) {
    m_eData = kDataDialing;
    DorvanePrint("TRUE == fLists.DataConnect(m_hMiddleware)\n");
  } else {
    m_eData = kDataIdle;
    DorvanePrint("FALSE == fLists.DataConnect(m_hMiddleware)\n");
    m_strDataResult = L"  데이터 콜 실패";
    m_strStatus = kNotWorking;
    SetHint(L"모뎀의 수신 강도가 좋지 않습니다(-128).");
    SetProgress(L"");  // the test has ended
    if (m_nAutoTest) {
      Report(2, m_strDataResult);
      Report(1, m_strStatus);
      ScheduleClose();
    } else {
      EnableButtons(TRUE);
    }
  }
  UpdateData(FALSE);
}

// Sets texts and reports only. The caller sets the phase, refreshes the controls and, in a manual
// run, gives the buttons back.
void CCDMADlg::DataFailed(LPCWSTR hint) {
  m_strDataResult = kDataTestFailed;
  m_strStatus = kNotWorking;
  if (m_nAutoTest) {
    Report(2, m_strDataResult);
    Report(1, m_strStatus);
    SetHint((CString(hint) + kThenGps).GetString());
    ScheduleClose();
  } else {
    SetHint(hint);
  }
}

void CCDMADlg::StartChecker() {
  std::wstring folder;
  if (!DorvaneReadKorvex(regkeys::kProgramPath, &folder, kCheckerPathChars)) {
    // Without the program folder there is no checker to run: take the call
    // down and report the test as failed rather than leave the line up.
    DorvanePrint("ProgramPath read failed\n");
    // Idle before the disconnect, so the data-down state that follows is not judged as a second
    // failure.
    m_eData = kDataIdle;
    MwDataDisconnect(m_mw, m_hMiddleware);
    DataFailed(kDataLinkFailed);
    return;
  }
  std::wstring path = folder + L"\\Gimblet.exe";
  // The terminator needs one place, so 63 characters is the longest path. The appended name takes
  // 12, which leaves 51 for the folder; a longer path is handled like a missing checker.
  if (path.size() >= kCheckerPathChars) path.clear();
  // Set before the launch, since WindowProc drops the checker's answer in any other phase.
  m_eData = kDataChecking;
  if (!path.empty() && IsProgram(path.c_str())) {
    DorvanePrint("IsProgram(TRUE)\n");
    wchar_t params[32];
    // Passes this window's handle in decimal, as the place to send the answer.
    swprintf(params, 32, L"-h %lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_hWnd)));
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpParameters = params;
    info.nShow = SW_HIDE;
    ShellExecuteEx(&info);
  } else {
    DorvanePrint("IsProgram(FALSE)\n");
    // The failure is not reported here. The disconnect brings a data-down state, and OnRasConnect
    // reports the missing checker when it finds this phase.
    m_eData = kDataNoChecker;
    MwDataDisconnect(m_mw, m_hMiddleware);
  }
}

void CCDMADlg::OnRasConnect(WPARAM state) {
  DorvanePrint("WM_KORVEX_RASCONNECT : wParam %d\n", static_cast<int>(state));
  if (state == msg::kDataConnected) {
    // A connected state in any other phase starts no checker, so a repeated one cannot launch a
    // second.
    if (m_eData == kDataDialing) StartChecker();
  } else if (state == msg::kDataDown) {
    if (m_eData == kDataDialing || m_eData == kDataChecking) {
      // The call did not come up, or dropped before the checker answered.
      m_eData = kDataIdle;
      DataFailed(kDataLinkFailed);
    } else if (m_eData == kDataNoChecker) {
      DorvanePrint("else??\n");
      m_eData = kDataIdle;
      bool onCard = IsProgram(kCardChecker);
      m_strDataResult = kDataTestFailed;
      // The missing-program text is shown only when the storage card has no copy either.
      m_strStatus = onCard ? kNotWorking : L"  !!!!!!!!!!!!Gimblet 프로그램이 없습니다.";
      if (m_nAutoTest) {
        Report(2, m_strStatus);
        Report(1, m_strDataResult);
        SetHint((CString(kDataLinkFailed) + kThenGps).GetString());
        ScheduleClose();
      } else {
        SetHint(kDataLinkFailed);
      }
    }
  }
  if (!m_nAutoTest) EnableButtons(TRUE);
  SetProgress(L"");
  UpdateData(FALSE);
}

// Code 0 means the server was reached; other codes are shown as numbers, so 10061 gives "Data :
// Error Type (10061)".
void CCDMADlg::OnSocketError(WPARAM code) {
  DorvanePrint("else if (WM_USER_SOCKET_ERROR == message)\n");
  // The answer ends the test; the call's coming down is no longer news.
  m_eData = kDataIdle;
  if (code == 0) {
    DorvanePrint("if ( 0 == wParam )\n");
    m_strDataResult = L"  데이터 콜 테스트 성공";
    m_strStatus = kWorking;
    if (m_nAutoTest) {
      Report(1, m_strStatus);
      SetHint(L"5초후 GPS 테스트가 자동으로 진행 됩니다.");
      ScheduleClose();
    }
  } else {
    CString hint;
    if (code == kWsaTimedOut) {
      hint = L"Data : server connection time out";
    } else {
      hint.Format(L"Data : Error Type (%d)", static_cast<int>(code));
    }
    DataFailed(hint.GetString());
  }
  // The line is taken down after success and failure alike. The phase is already idle, so the
  // state this causes leaves the result standing.
  MwDataDisconnect(m_mw, m_hMiddleware);
  if (!m_nAutoTest) EnableButtons(TRUE);
  SetProgress(L"");
  UpdateData(FALSE);
}

// Each id is checked for zero because a failed registration returns 0, which is also the number of
// WM_NULL. Handled messages still go on to CDialog.
LRESULT CCDMADlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_uBroadcast && message == m_uBroadcast) {
    OnBroadcast(wParam, lParam);
  } else if (m_uRasConnect && message == m_uRasConnect) {
    OnRasConnect(wParam);
  } else if (message == msg::kSocketError && m_eData == kDataChecking) {
    // Only the checker this page started is waited for.
    OnSocketError(wParam);
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
