// The provisioning dialog: keypad, provisioning and its verification, the
// test call's broadcasts, the completion marker and reboot, the data reset.
#include "pravik_dlg.h"

#include <cstring>

#include "pravik_reset.h"
#include "pravik_resource.h"
#include "shared/messages.h"

namespace {

// Drives a provisioning run through button clicks, timer ticks and middleware broadcasts.
// OnDigitKey fills m_szDigits and enables OnProvision once the number is complete; that hands the
// number to the modem and starts the verify timer. Verify polls the modem and either places a test
// call or finishes through EndVerification. OnBroadcast then takes the outcome of the call, with
// m_bTestCall telling it whether a call is its own. Enabling and disabling the buttons keeps these
// steps in order, and OnProvisionDone writes its marker before it starts the reboot.
const wchar_t* const kMarkerPath = L"\\SDMMC\\NAM_COMPLETE";
const wchar_t* const kRebootProgram = L"\\WINDOWS\\REBOOT.EXE";
const wchar_t* const kDataResetModel = L"VK-293";

}  // namespace

BEGIN_MESSAGE_MAP(CPravikDlg, CDialog)
ON_BN_CLICKED(IDC_PROVISION, OnProvision)
ON_BN_CLICKED(IDC_EXIT, OnExit)
ON_COMMAND_RANGE(IDC_DIGIT_0, IDC_DIGIT_9, OnDigitKey)
ON_BN_CLICKED(IDC_ERASE, OnEraseDigit)
ON_WM_TIMER_FN(OnProvisionTimer)
ON_BN_CLICKED(IDC_DONE, OnProvisionDone)
ON_BN_CLICKED(IDC_DATA_RESET, OnDataReset)
END_MESSAGE_MAP()

CPravikDlg::CPravikDlg(CWnd* parent, const PravikMiddleWare* scripted)
    : CDialog(IDD_PRAVIK_DIALOG, parent), m_bScripted(scripted != nullptr) {
  // The dialog works on its own copy of the table; m_bScripted keeps it from binding or unbinding
  // a library over it.
  if (scripted) m_mw = *scripted;
  m_strPrefixError = L"전화번호 입력 오류 : 반드시 01 로 시작해야 합니다.";
}

CPravikDlg::~CPravikDlg() {
  if (!m_bScripted) UnbindMiddleWare(&m_mw);
}

void CPravikDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_NUMBER, m_strInput);
  DDX_Text(dx, IDC_STATUS, m_strStatus);
  DDX_Text(dx, IDC_MODEM_SERIAL, m_strSerial);
  DDX_Control(dx, IDC_MODEM_SERIAL, m_editSerial);
}

bool CPravikDlg::ModelHasDataReset() const {
  // A value of the full buffer's length stays terminated.
  wchar_t name[12 + 1] = {0};
  HKEY key;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Zorkel", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 12 * sizeof(wchar_t);
  LONG r = RegQueryValueEx(key, L"DeviceName", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size);
  RegCloseKey(key);
  name[12] = 0;
  // A value too long for twelve characters fails the query and so counts as another model. The
  // match is exact: VK-2930 does not pass.
  return r == ERROR_SUCCESS && type == REG_SZ && wcscmp(name, kDataResetModel) == 0;
}

BOOL CPravikDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_bScripted) BindMiddleWare(&m_mw);
  // Needs the table filled just above. The number returned identifies this dialog in the later
  // set, dial, hang-up and deregister calls.
  m_hMiddleware = MwRegisterClient(m_mw, m_hWnd);
  MoveWindow(0, 0, 800, 480);
  m_uBroadcast = RegisterWindowMessage(msg::kKorvexBroadcast);
  m_strInput.Empty();
  m_strStatus.Empty();
  m_strSerial.Empty();
  m_nDigits = 0;
  std::memset(m_szDigits, 0, sizeof m_szDigits);
  m_nTimerCount = 0;
  m_bConnected = FALSE;
  EnableItem(IDC_DATA_RESET, ModelHasDataReset());
  EnableItem(IDC_PROVISION, FALSE);
  SetTimer(IDT_SERIAL, 1000);
  UpdateData(FALSE);
  return TRUE;
}

void CPravikDlg::SetStatus(LPCWSTR text) {
  // UpdateData writes all the bound strings to their controls, not just the status, so m_strInput
  // and m_strSerial must be current too.
  m_strStatus = text;
  UpdateData(FALSE);
}

void CPravikDlg::EnableItem(int id, BOOL enable) {
  if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
}

void CPravikDlg::EnableDigits(BOOL enable) {
  // Relies on the ten digit ids being consecutive, as OnDigitKey does when it turns an id into a
  // character.
  for (int id = IDC_DIGIT_0; id <= IDC_DIGIT_9; ++id) EnableItem(id, enable);
  EnableItem(IDC_ERASE, enable);
}

void CPravikDlg::ShowNumber() {
  m_strInput = m_szDigits;
  UpdateData(FALSE);
}

// ---- keypad -------------------------------------------------------------------

void CPravikDlg::OnDigitKey(UINT id) {
  char digit = static_cast<char>('0' + (id - IDC_DIGIT_0));
  if (m_nDigits < kMaxDigits) {
    m_szDigits[m_nDigits] = digit;
    // With at most ten digits held before this key, the terminator lands at index 11 at the
    // latest, the last element of the array.
    m_szDigits[m_nDigits + 1] = 0;
    ShowNumber();
    // The first two digits must be "01": the prompt shows the error while
    // the digits held do not begin that way.
    if (m_nDigits < 2)
      SetPrompt(std::strncmp(m_szDigits, "01", static_cast<size_t>(m_nDigits + 1)) ? m_strPrefixError : L"");
    EnableItem(IDC_PROVISION, FALSE);
    ++m_nDigits;
  }
  // Judged after the count has grown, and also when a twelfth key was ignored, so a complete
  // number keeps the button enabled.
  EnableItem(IDC_PROVISION, m_nDigits == kMaxDigits && std::strncmp(m_szDigits, "01", 2) == 0);
}

void CPravikDlg::OnEraseDigit() {
  if (m_nDigits <= 0) return;
  m_szDigits[--m_nDigits] = 0;
  ShowNumber();
  // A number just shortened cannot be complete, so no check is needed.
  EnableItem(IDC_PROVISION, FALSE);
}

// ---- provisioning and its verification -----------------------------------------------

void CPravikDlg::OnProvision() {
  m_nTimerCount = 0;
  // On refusal nothing has been locked and no timer started, so the operator can press the button
  // again.
  if (!MwSetMyNumber(m_mw, m_hMiddleware, m_szDigits)) {
    SetPrompt(L"다시 시도 하세요.");
    return;
  }
  SetStatus(L"");
  SetPrompt(L"개통중입니다. 단말기를 절대 끄지 마십시오!!");
  EnableItem(IDC_PROVISION, FALSE);
  EnableItem(IDC_EXIT, FALSE);
  // Verify compares the modem's answer with m_szDigits, so the digits must not change while it
  // runs.
  EnableDigits(FALSE);
  EnableItem(IDC_DONE, FALSE);
  SetTimer(IDT_VERIFY, 1000);
}

void CPravikDlg::OnProvisionTimer(UINT_PTR id) {
  if (id == IDT_SERIAL) ReadSerial();
  if (id == IDT_VERIFY) Verify();
  CDialog::OnTimer(id);
}

void CPravikDlg::ReadSerial() {
  std::string serial = MwSerialNumber(m_mw);
  if (serial.empty()) {
    // The timer keeps running, so the modem is asked again a second later.
    SetPrompt(L"모뎀 인식 실패 : 모뎀을 확인하세요.");
    return;
  }
  KillTimer(IDT_SERIAL);
  SetPrompt(L" ");
  m_strSerial = CString(serial.substr(0, 11).c_str());
  UpdateData(FALSE);
}

// Takes up to three readings a second apart and succeeds on the first that shows service. With no
// service it blocks the dialog for about two seconds.
BOOL CPravikDlg::CheckRssiForProvision() {
  for (int reading = 0; reading < 3; ++reading) {
    if (reading > 0) Sleep(1000);
    if (MwRssi(m_mw) != kRssiNoService) return TRUE;
  }
  return FALSE;
}

// Runs once per timer tick. Ticks 1 to 24 only count. From tick 25 a different number ends the run
// at once, an empty answer is waited out until tick 50, and the right number is retried through
// tick 49 until signal and registration are both there.
void CPravikDlg::Verify() {
  ++m_nTimerCount;
  if (m_nTimerCount < kVerifyFirstTick) return;
  PravikPrint("TIMER COUNT : %d\n", m_nTimerCount);
  m_phoneNumber = MwPhoneNumber(m_mw);
  PravikPrint("\tnew num : %s\n", m_phoneNumber.c_str());
  bool matches = m_phoneNumber == m_szDigits;
  if (m_phoneNumber.empty()) {
    // A modem that never reports a number ends the verification at the
    // last tick all the same.
    if (m_nTimerCount >= kVerifyLastTick) EndVerification(CheckRssiForProvision() != FALSE, kNoNumber);
    return;
  }
  if (m_nTimerCount < kVerifyLastTick && matches) {
    PravikPrint("if ((TimerCnt < 50) && (strcmp(inPut_chPhoneNum, ch_PhoneNum) == 0) )  - TRUE\n");
    if (!CheckRssiForProvision() || !MwRegistration(m_mw)) return;  // again next second
    // Stopped before dialling, or a later tick would dial again.
    KillTimer(IDT_VERIFY);
    SetPrompt(L"콜 테스트중..");
    bool dialFailed = false;
    m_bConnected = FALSE;
    if (!MwDial(m_mw, m_hMiddleware, m_szDigits)) {
      PravikPrint("dial false %lu\n", static_cast<unsigned long>(GetLastError()));
      SetStatus(L"콜테스트 실패");
      SetPrompt(L"");
      dialFailed = true;
    }
    // Set only for an accepted dial; without it OnBroadcast ignores the connect and no-carrier
    // codes.
    m_bTestCall = !dialFailed;
    EnableItem(IDC_PROVISION, FALSE);
    EnableDigits(TRUE);
    EnableItem(IDC_DONE, TRUE);
    // Exit stays locked while the test call is pending and is released by OnBroadcast. A refused
    // dial brings no such outcome, so it is released here.
    EnableItem(IDC_EXIT, dialFailed);
    return;
  }
  // Reached with a different number, or with the right one at the last tick.
  EndVerification(CheckRssiForProvision() != FALSE, matches ? kSameNumber : kOtherNumber);
}

void CPravikDlg::EndVerification(bool rssiOk, NumberCheck number) {
  KillTimer(IDT_VERIFY);
  // The signal is judged first, so a run without service reports that even if the number is also
  // wrong. The right number falls through to the last branch, which reports it as not registered.
  if (!rssiOk) {
    SetStatus(L"RSSI : -128 ( 개통확인실패 )");
    SetPrompt(L"재부팅 후에도 -128이면 고객센터에 문의 하세요");
  } else if (number == kNoNumber) {
    SetStatus(L"모뎀 번호 응답 없음");
    SetPrompt(L"모뎀을 확인후 다시 시도 하세요");
  } else if (number == kOtherNumber) {
    SetStatus(L"입력된 번호와 불일치");
    SetPrompt(L"번호를 확인후 다시 입력 하세요");
  } else {
    SetStatus(L"망 등록 실패");
    SetPrompt(L"다시 시도하세요");
  }
  EnableItem(IDC_DONE, TRUE);
  m_nTimerCount = 0;
  // Stays off although the number may be complete; the next digit key makes OnDigitKey judge it
  // again.
  EnableItem(IDC_PROVISION, FALSE);
  EnableItem(IDC_EXIT, TRUE);
  EnableDigits(TRUE);
}

// ---- the test call's broadcasts ----------------------------------------------------

LRESULT CPravikDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Zero means no message number was obtained; without this test WM_NULL, which is also 0, would
  // pass for a broadcast.
  if (m_uBroadcast && message == m_uBroadcast) OnBroadcast(wParam, lParam);
  return CDialog::WindowProc(message, wParam, lParam);
}

void CPravikDlg::OnBroadcast(WPARAM code, LPARAM detail) {
  if ((code == msg::kDsConnect || code == msg::kDsNoCarrier) && !m_bTestCall) {
    // Not the test call (or the end of the test call already hung up): the
    // dialog neither judges nor hangs it up.
    PravikPrint("\tcall state x%x outside the test call\n", static_cast<unsigned>(code));
    return;
  }
  switch (code) {
    case msg::kDsConnect:
      PravikPrint("\tDS_CONNECT\n");
      // Answered: hung up at once, which ends the test call.
      m_bTestCall = false;
      // With the flag already cleared, the no-carrier broadcast that follows this hang-up is
      // ignored and the success text stays.
      MwHangUp(m_mw, m_hMiddleware);
      SetStatus(L"개통 성공");
      EnableItem(IDC_EXIT, TRUE);
      EnableItem(IDC_DONE, TRUE);
      m_bConnected = TRUE;
      SetPrompt(L"");
      break;
    case msg::kDsNoCarrier:
      PravikPrint("\tDS_NOCARRIER\n");
      if (!m_bConnected) {
        SetStatus(L"테스트콜 실패");
        EnableItem(IDC_EXIT, TRUE);
        EnableItem(IDC_DONE, TRUE);
      }
      m_bTestCall = false;
      m_bConnected = FALSE;
      SetPrompt(L"");
      break;
    // Errors are handled whether or not a test call is pending; details other than these two leave
    // the dialog unchanged.
    case msg::kError:
      if (detail == static_cast<LPARAM>(msg::kErrRegistration)) {
        PravikPrint("\tERR_REGISTRATION\n");
        SetPrompt(L"등록 실패 : 모뎀 전화번호를 확인하시기 바랍니다.");
      } else if (detail == static_cast<LPARAM>(msg::kErrAuthentication)) {
        PravikPrint("\tERR_AUTHENTICATION\n");
        SetPrompt(L"인증 실패 : AKey를 확인하시기 바랍니다.");
      } else {
        break;
      }
      SetStatus(L"개통 실패");
      EnableItem(IDC_EXIT, TRUE);
      EnableItem(IDC_DONE, TRUE);
      break;
    default:
      break;
  }
}

// ---- done, exit, data reset --------------------------------------------------------

void CPravikDlg::OnProvisionDone() {
  // CREATE_NEW fails with ERROR_FILE_EXISTS when the marker is already there, which is accepted
  // below, so the button can be pressed again after a failed reboot.
  HANDLE marker = CreateFile(kMarkerPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) {
    CloseHandle(marker);
  } else if (GetLastError() != ERROR_FILE_EXISTS) {
    // Without the marker the Launcher would start provisioning again: the
    // terminal is not rebooted.
    PravikPrint("NAM_COMPLETE create failed %lu\n", static_cast<unsigned long>(GetLastError()));
    SetStatus(L"개통 완료 실패");
    SetPrompt(L"완료 파일을 만들 수 없습니다. SD 카드를 확인하세요.");
    return;
  }
  Sleep(200);
  SHELLEXECUTEINFO sei{};
  sei.cbSize = sizeof sei;
  sei.lpVerb = L"open";
  sei.lpFile = kRebootProgram;
  sei.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteEx(&sei)) {
    PravikPrint("reboot start failed %lu\n", static_cast<unsigned long>(GetLastError()));
    SetPrompt(L"재부팅 실패 : 단말기를 다시 켜 주세요.");
  }
}

void CPravikDlg::OnExit() {
  // Deregistering goes through the table, so it must come before the unbinding.
  MwDeregisterClient(m_mw, m_hMiddleware);
  if (!m_bScripted) UnbindMiddleWare(&m_mw);
  // The destructor passes the table to UnbindMiddleWare once more; emptied, it no longer holds the
  // entries released here.
  m_mw = PravikMiddleWare{};
  EndDialog(IDOK);
}

void CPravikDlg::OnDataReset() {
  // The result counts failures, so a single one is enough to ask for another reset.
  int failures = RunDataReset();
  AfxMessageBox(failures == 0 ? L"초기화 완료" : L"초기화 실패\n다시 초기화를 해주세요", MB_OK);
}
