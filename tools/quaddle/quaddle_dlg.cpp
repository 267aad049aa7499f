// The factory test dialog's frame: construction, data exchange, start-up
// with the MiddleWare binding and the selectors, the message map, the
// registered messages ahead of it, timers, WM_COPYDATA records and shutdown.
#include "quaddle_dlg.h"

#include <algorithm>
#include <cstring>

#include "quaddle_resource.h"
#include "quaddle_text.h"
#include "shared/messages.h"

namespace {

// The record must have exactly this size. Its last byte is not copied, so a number has at most 23
// characters.
constexpr size_t kCallerNumberRecord = 24;  // WM_COPYDATA 0x505: caller number text

}  // namespace

// The numbers are the dialog's control ids. Registered messages have no entry here, because
// WindowProc compares them with numbers obtained at run time before this map is searched.
BEGIN_MESSAGE_MAP(CFactoryTestDlg, CDialog)
ON_BN_CLICKED(1000, OnSendMsg)
ON_BN_CLICKED(1006, OnModemStatus)
ON_BN_CLICKED(1009, OnDial)
ON_BN_CLICKED(1010, OnRasDial)
ON_BN_CLICKED(1004, OnReadMsg)
ON_BN_CLICKED(1008, OnModemReset)
ON_BN_CLICKED(1011, OnMyNumber)
ON_WM_TIMER()
ON_BN_CLICKED(1018, OnHangUp)
ON_BN_CLICKED(1019, OnAnswer)
ON_BN_CLICKED(1020, OnSaveLog)
ON_BN_CLICKED(1012, OnKeyboard)
ON_WM_DESTROY()
ON_BN_CLICKED(1021, OnGpioRead)
ON_BN_CLICKED(1022, OnGpioWrite)
ON_WM_COPYDATA()
ON_BN_CLICKED(1025, OnStmSend)
ON_BN_CLICKED(1026, OnStmOpen)
ON_BN_CLICKED(1027, OnStmAcc)
ON_BN_CLICKED(1028, OnStmAdc)
ON_BN_CLICKED(1029, OnStmVersion)
ON_BN_CLICKED(1030, OnAging)
ON_BN_CLICKED(1031, OnUart1)
ON_BN_CLICKED(1032, OnUart2)
ON_BN_CLICKED(1033, OnGpioThread)
ON_BN_CLICKED(1036, OnWavRecord)
ON_BN_CLICKED(1037, OnWavPlay)
ON_BN_CLICKED(1038, OnRegisterApply)
ON_BN_CLICKED(1046, OnComOpen)
ON_BN_CLICKED(1047, OnComClose)
ON_BN_CLICKED(1053, OnLogCollect)
ON_BN_CLICKED(1050, OnApplyGpsPort)
ON_CBN_SELCHANGE(1054, OnComPortChange)
ON_CBN_SELCHANGE(1055, OnComSpeedChange)
ON_CBN_SELCHANGE(1056, OnNavGpsPortChange)
ON_BN_CLICKED(1057, OnStmReboot)
ON_BN_CLICKED(1013, OnGpsInfo)
ON_BN_CLICKED(1014, OnGpsReset)
ON_BN_CLICKED(1015, OnRasStatus)
ON_BN_CLICKED(1016, OnPay)
ON_BN_CLICKED(1041, OnVersion)
ON_BN_CLICKED(1042, OnVolume)
ON_BN_CLICKED(1043, OnMicGain)
ON_BN_CLICKED(1044, OnReadVolume)
ON_BN_CLICKED(1045, OnDtmf)
ON_BN_CLICKED(1060, OnStmWatchdogOff)
ON_BN_CLICKED(1059, OnStmLogOn)
ON_BN_CLICKED(1061, OnStmGpsInternal)
ON_BN_CLICKED(1062, OnStmGpsExternal)
END_MESSAGE_MAP()

CFactoryTestDlg::CFactoryTestDlg(CWnd* parent, const QuaddleMiddleWare* scripted)
    : CDialog(IDD_QUADDLE_DIALOG, parent), m_bScripted(scripted != nullptr) {
  // The table is copied, so the caller's may go away. m_bScripted keeps UnbindMiddleWare from
  // being called for a library this dialog did not bind.
  if (scripted) m_mw = *scripted;
  m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
  // Registered before the window exists, so WindowProc has real numbers from the first message on.
  // While these members are 0 they would match WM_NULL.
  m_uKorvexBroadcast = RegisterWindowMessage(msg::kKorvexBroadcast);
  m_uPowerModeChange = RegisterWindowMessage(msg::kPowerModeChange);
  m_uRasConnect = RegisterWindowMessage(msg::kKorvexRasConnect);
  m_uCardDetect = RegisterWindowMessage(msg::kCardDetect);
}

CFactoryTestDlg::~CFactoryTestDlg() {
  // The window goes first, while this object can still stop its threads.
  if (m_hWnd) DestroyWindow();
  // After a normal close OnDestroy has already unbound and emptied the table, so UnbindMiddleWare
  // must accept an empty one. This call covers a dialog whose window was never created.
  if (!m_bScripted) UnbindMiddleWare(&m_mw);
}

void CFactoryTestDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_NUMBER, m_editNumber);
  DDX_Control(dx, IDC_MESSAGE, m_editMessage);
  DDX_Control(dx, IDC_STATUS, m_editStatus);
  DDX_Control(dx, IDC_STM_TX, m_editStmTx);
  DDX_Control(dx, IDC_STM_RX, m_editStmRx);
  // Transfers the index within the radio group that starts at IDC_UART1: 0 is UART1, 1 is UART2.
  DDX_Radio(dx, IDC_UART1, m_nUart);
  DDX_Control(dx, IDC_GPIO_PIN, m_editGpioPin);
  DDX_Control(dx, IDC_GPIO_VALUE, m_editGpioValue);
  DDX_Control(dx, IDC_WAV_SECONDS, m_editWavSeconds);
  DDX_Control(dx, IDC_REG_VALUE, m_editRegValue);
  DDX_Control(dx, IDC_COM_STATUS, m_editComStatus);
  DDX_Control(dx, IDC_COM_RX, m_editComRx);
  DDX_Control(dx, IDC_COM_PORT, m_comboComPort);
  DDX_Control(dx, IDC_COM_SPEED, m_comboComSpeed);
  DDX_Control(dx, IDC_NAV_GPS_PORT, m_comboNavGpsPort);
  DDX_Control(dx, IDC_REG_ADDRESS, m_editRegAddress);
}

BOOL CFactoryTestDlg::OnInitDialog() {
  // Must come first: the base class runs DoDataExchange, which attaches the combo box members
  // filled below.
  CDialog::OnInitDialog();
  m_boxMail.Attach(m_hWnd, WM_QUADDLE_BOXTEXT);
  // A scripted table skips the binding. If binding fails, m_hMiddleware stays 0 and the dialog
  // still opens for the tests that need no MiddleWare.
  if (m_bScripted || BindMiddleWare(&m_mw)) {
    // -1 and 0 both mean no client.
    if (m_mw.RegisterClient) m_hMiddleware = std::max(0, m_mw.RegisterClient(m_hWnd));
  }
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  wchar_t name[8];
  // Adding COM0 to COM9 in order makes the list index equal the port number, so selecting 3 means
  // COM3.
  for (int i = 0; i < 10; ++i) {
    wsprintf(name, L"COM%d", i);
    m_comboComPort.AddString(name);
    m_comboNavGpsPort.AddString(name);
  }
  for (LPCWSTR speed : {L"9600", L"38400", L"115200"}) m_comboComSpeed.AddString(speed);
  m_comboComPort.SetCurSel(1);
  m_comboComSpeed.SetCurSel(2);
  m_comboNavGpsPort.SetCurSel(3);
  // SetCurSel sends no CBN_SELCHANGE, so the handlers are called by hand to bring the members in
  // line with the starting selection.
  OnComPortChange();
  OnComSpeedChange();
  OnNavGpsPortChange();

  SetDlgItemText(IDC_WAV_SECONDS, L"10");
  if (m_mw.DataOption) m_mw.DataOption(m_hMiddleware, 1);
  return TRUE;
}

void CFactoryTestDlg::OnDestroy() {
  CDialog::OnDestroy();
  // The client signs off while the table still holds its functions; after the unbinding below they
  // can no longer be called.
  if (m_hMiddleware && m_mw.DeregisterClient) m_mw.DeregisterClient(m_hMiddleware);
  m_hMiddleware = 0;
  if (!m_bScripted) UnbindMiddleWare(&m_mw);
  // With the entries null, a handler that tests them first, as OnInitDialog does, makes no call
  // into the unbound library.
  m_mw = QuaddleMiddleWare{};
  KillTimer(IDT_AGING);
  // An aging echo note still in the queue would otherwise make WindowProc start the timer again.
  m_bAging = false;
  // Every thread ends before the window and the members they use go.
  CloseStmPort();
  StopGpioWatch();
  OnComClose();
  {
    // OnComClose has already stopped the COM reader; the lock keeps to the rule that LogFileHandle
    // is touched only under m_captureLock.
    std::lock_guard<std::mutex> g(m_captureLock);
    if (LogFileHandle != INVALID_HANDLE_VALUE) CloseHandle(LogFileHandle);
    LogFileHandle = INVALID_HANDLE_VALUE;
  }
  QuaddlePrint("Quaddle destroyed \n");
}

void CFactoryTestDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case IDT_AGING:
      // Windows timers repeat, so this one is stopped to give a single send. The next is set when
      // an echo arrives, so aging pauses for good if none comes.
      KillTimer(IDT_AGING);
      OnStmSend();
      break;
    // Playing and recording end alike: both buttons come back, whichever of the two was running.
    case IDT_PLAY_END:
    case IDT_RECORD_END:
      KillTimer(id);
      EnableItem(IDC_WAV_PLAY, TRUE);
      EnableItem(IDC_WAV_RECORD, TRUE);
      break;
    default:
      break;
  }
  CDialog::OnTimer(id);
}

BOOL CFactoryTestDlg::OnCopyData(CWnd* from, COPYDATASTRUCT* data) {
  if (data && data->dwData == msg::kCopyCallerNumber) {
    if (data->cbData != kCallerNumberRecord || !data->lpData) {
      QuaddlePrint("WM_USER_CNI_INFO dropped: %lu bytes\n", static_cast<unsigned long>(data->cbData));
    } else {
      char number[kCallerNumberRecord] = {0};
      // Copies 23 of the 24 bytes into a zeroed buffer, so the text is terminated even if the
      // sender filled the whole record.
      std::memcpy(number, data->lpData, sizeof number - 1);
      QuaddlePrint("WM_USER_CNI_INFO %s\n", number);
    }
  } else if (data && data->dwData == msg::kCopyGpsPosition) {
    if (data->cbData != sizeof(GpsPosition) || !data->lpData) {
      QuaddlePrint("WM_USER_GPS_INFO dropped: %lu bytes\n", static_cast<unsigned long>(data->cbData));
    } else {
      GpsPosition fix;
      // Copied into a local because lpData carries no promise of alignment for the structure's
      // fields.
      std::memcpy(&fix, data->lpData, sizeof fix);
      CString line;
      line.Format(L"GPS %d: valid %d latitude %f longitude %f", fix.counter[0], fix.valid, fix.latitude, fix.longitude);
      SetStatus(line);
    }
  }
  return CDialog::OnCopyData(from, data);
}

// The four registered messages still go on to the base class after their handler, while the
// dialog's two private notes end here with 0.
LRESULT CFactoryTestDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == m_uKorvexBroadcast) {
    OnKorvexBroadcast(wParam, lParam);
  } else if (message == m_uRasConnect) {
    OnRasConnect(wParam);
  } else if (message == m_uPowerModeChange) {
    OnPowerModeChange(wParam, lParam);
  } else if (message == m_uCardDetect) {
    OnCardDetect(wParam);
  } else if (message == WM_QUADDLE_BOXTEXT) {
    m_boxMail.Deliver(this);
    return 0;
  } else if (message == WM_QUADDLE_AGING_ECHO) {
    // The note can arrive after aging was switched off, hence the flag. Setting the same timer id
    // again restarts the 1500 ms instead of adding a second timer.
    if (m_bAging) SetTimer(IDT_AGING, kAgingPeriodMs);
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CFactoryTestDlg::SetCaption(int id, LPCWSTR text) {
  // GetDlgItem gives null for an id the dialog does not have, and the call then does nothing.
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

void CFactoryTestDlg::EnableItem(int id, BOOL enable) {
  if (CWnd* item = GetDlgItem(id)) item->EnableWindow(enable);
}

CString CFactoryTestDlg::ItemText(int id) const {
  CString s;
  GetDlgItemText(id, s);
  return s;
}
