// The "MODEM" group: one-shot MiddleWare calls for the modem, short
// messages, calls, the data call, the GPS receiver, pay state, versions and
// volume, and the software input panel. A call whose procedure MiddleWare
// lacks does nothing; results arrive later as broadcasts.
#include <cstring>
#include <vector>

#include "pl_ras.h"

#include "quaddle_dlg.h"
#include "quaddle_resource.h"
#include "quaddle_text.h"

namespace {

// Handles the group's buttons: each press takes its input from the edit boxes, narrows it to a
// bounded length and passes it to MiddleWare with the client number m_hMiddleware. Answers that
// come back at once go to the status line or the message box. The data call button follows
// m_bDataConnected, which is only read here, while the pay button flips its own flag. The boot
// version and the RAS list come from the system instead of MiddleWare.
constexpr size_t kNumberBuffer = 20;    // the number as MiddleWare takes it
constexpr size_t kMessageBuffer = 300;  // a message's text
constexpr size_t kReadNumber = 16;      // MessageRead's number buffer
constexpr size_t kReadText = 84;        // MessageRead's text buffer (81 used)
constexpr DWORD IOCTL_PIO_BOOT_VERSION = 0x80001009;
constexpr DWORD kBootVersionSize = 96;

}  // namespace

// A procedure that is missing counts as 0, so a 0 in the line can be a real value or an absent
// call.
void CFactoryTestDlg::OnModemStatus() {
  int reg = m_mw.ModemRegistration ? m_mw.ModemRegistration() : 0;
  int rssi = m_mw.ModemRssi ? m_mw.ModemRssi() : 0;
  int status = m_mw.ModemStatus ? m_mw.ModemStatus() : 0;
  CString line;
  line.Format(L"REG: %d, RSSI: %d, RX STATUS: %d", reg, rssi, status);
  SetStatus(line);
}

void CFactoryTestDlg::OnModemReset() {
  if (m_mw.SystemPower) m_mw.SystemPower(m_hMiddleware, 3);
}

void CFactoryTestDlg::OnMyNumber() {
  if (!m_mw.PhoneNumber) return;
  CString line;
  line.Format(L"My Number [%s]", static_cast<LPCWSTR>(WidenFit(m_mw.PhoneNumber(0), 64, 39)));
  SetStatus(line);
}

void CFactoryTestDlg::OnSaveLog() {
  if (m_mw.SaveLogFile) m_mw.SaveLogFile(m_hMiddleware);
}

void CFactoryTestDlg::OnDial() {
  // The narrowed string lives until the call returns. The buffer size includes the terminator: of
  // 25 digits typed, the first 19 are dialled.
  if (m_mw.Dial) m_mw.Dial(m_hMiddleware, NarrowFit(ItemText(IDC_NUMBER), kNumberBuffer).c_str());
}

void CFactoryTestDlg::OnHangUp() {
  if (m_mw.HangUp) m_mw.HangUp(m_hMiddleware);
}

void CFactoryTestDlg::OnAnswer() {
  if (m_mw.Answer) m_mw.Answer(m_hMiddleware);
}

void CFactoryTestDlg::OnDtmf() {
  std::string number = NarrowFit(ItemText(IDC_NUMBER), kNumberBuffer);
  // Sends one tone a press, the first character of the box: "5#" sends '5', an empty box sends a
  // null character.
  if (m_mw.DTMFSend) m_mw.DTMFSend(m_hMiddleware, number.empty() ? '\0' : number[0]);
}

void CFactoryTestDlg::OnRasDial() {
  // The caption changes at once, but the branch goes by the connection state. A second press
  // before the call is up therefore asks for the connection again, although the button already
  // reads "RAS End".
  if (m_bDataConnected) {
    if (m_mw.DataDisconnect) m_mw.DataDisconnect(m_hMiddleware);
    SetCaption(IDC_RAS_DIAL, L"RAS Dial");
  } else {
    if (m_mw.DataConnect) m_mw.DataConnect(m_hMiddleware);
    SetCaption(IDC_RAS_DIAL, L"RAS End");
  }
}

void CFactoryTestDlg::OnSendMsg() {
  std::string number = NarrowFit(ItemText(IDC_NUMBER), kNumberBuffer);
  // Leaves at most 299 bytes and never half a character: 200 Korean characters of two bytes each
  // are cut to 149, which is 298 bytes.
  std::string text = NarrowFit(ItemText(IDC_MESSAGE), kMessageBuffer);
  char callback[kNumberBuffer] = {0};
  if (m_mw.MessageSendEx) m_mw.MessageSendEx(m_hMiddleware, number.c_str(), text.c_str(), 1, callback);
}

void CFactoryTestDlg::OnReadMsg() {
  if (!m_mw.MessageRead) return;
  char number[kReadNumber] = {0};
  char text[kReadText] = {0};
  // With -1 there is no message to show, and the box keeps its text.
  if (m_mw.MessageRead(m_hMiddleware, number, text) == -1) return;
  // MessageRead is given no buffer sizes; the last byte of each buffer is set to null so that the
  // reads below end inside it.
  number[kReadNumber - 1] = 0;
  text[kReadText - 1] = 0;
  CString box;
  box.Format(L"NUM: %s\r\n%s", static_cast<LPCWSTR>(WidenFit(number, kReadNumber, -1)),
             static_cast<LPCWSTR>(WidenFit(text, kReadText, -1)));
  SetDlgItemText(IDC_MESSAGE, box);
  QuaddlePrint("[%s] : %s\n", number, text);
}

void CFactoryTestDlg::OnGpsInfo() {
  if (m_mw.QueryGpsData) m_mw.QueryGpsData(m_hMiddleware, 3);
}

void CFactoryTestDlg::OnGpsReset() {
  if (m_mw.GpsReset) m_mw.GpsReset(m_hMiddleware, 2);
}

void CFactoryTestDlg::OnPay() {
  // The flag records what was last asked for, whatever MiddleWare returned. The caption names the
  // next action, so "Pay Off" shows while pay is on.
  if (m_bPayOn) {
    if (m_mw.PaySystemOff) m_mw.PaySystemOff(m_hMiddleware);
    SetCaption(IDC_PAY, L"Pay On");
    m_bPayOn = FALSE;
  } else {
    if (m_mw.PaySystemOn) m_mw.PaySystemOn(m_hMiddleware);
    SetCaption(IDC_PAY, L"Pay Off");
    m_bPayOn = TRUE;
  }
}

void CFactoryTestDlg::OnVersion() {
  if (m_mw.TerminalVersion) {
    CString line;
    line.Format(L"version [%s]", static_cast<LPCWSTR>(WidenFit(m_mw.TerminalVersion(), 128, 47)));
    SetStatus(line);
  }
  // The boot version is read even when TerminalVersion is missing; without the device the message
  // box stays as it was.
  HANDLE pio = CreateFile(L"PIO1:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pio == INVALID_HANDLE_VALUE) return;
  // One byte more than the device may fill, so a reply of all 96 bytes still ends in a null.
  char boot[kBootVersionSize + 1] = {0};
  DWORD got = 0;
  if (DeviceIoControl(pio, IOCTL_PIO_BOOT_VERSION, nullptr, 0, boot, kBootVersionSize, &got, nullptr)) {
    CString box;
    box.Format(L"boot version [%s]", static_cast<LPCWSTR>(WidenFit(boot, kBootVersionSize, 40)));
    SetDlgItemText(IDC_MESSAGE, box);
  }
  CloseHandle(pio);
}

void CFactoryTestDlg::OnVolume() {
  if (m_mw.ModemVolume) m_mw.ModemVolume(m_hMiddleware, TextToInt(ItemText(IDC_NUMBER)));
}

void CFactoryTestDlg::OnMicGain() {
  // Text that is not a number, such as "x", sends a gain of 0.
  if (m_mw.ModemMicGain) m_mw.ModemMicGain(m_hMiddleware, TextToInt(ItemText(IDC_NUMBER)));
}

void CFactoryTestDlg::OnReadVolume() {
  int volume = m_mw.GetModemVolume ? m_mw.GetModemVolume() : 0;
  int gain = m_mw.GetModemMicGain ? m_mw.GetModemMicGain() : 0;
  CString line;
  line.Format(L"[Volume %d, Mic Gain %d]", volume, gain);
  SetStatus(line);
}

void CFactoryTestDlg::OnKeyboard() {
  // Goes by the flag alone and does not ask the panel whether it is showing.
  m_bKeyboardShown = !m_bKeyboardShown;
  SipShowIM(m_bKeyboardShown ? SIPF_ON : SIPF_OFF);
}

void CFactoryTestDlg::OnRasStatus() {
  constexpr DWORD kMaxConnections = 10;
  std::vector<RASCONN> conns(kMaxConnections);
  std::memset(conns.data(), 0, conns.size() * sizeof(RASCONN));
  // RAS checks the structure size in the first entry before it fills the array.
  conns[0].dwSize = sizeof(RASCONN);
  DWORD size = static_cast<DWORD>(conns.size() * sizeof(RASCONN)), count = 0;
  // More than ten connections make this call fail and leave the status line unchanged; none at all
  // succeeds with a count of 0 and clears it.
  if (RasEnumConnections(conns.data(), &size, &count) != 0) return;
  QuaddlePrint("The following RAS connections are currently active:\n");
  CString names;
  for (DWORD i = 0; i < count && i < kMaxConnections; ++i) {
    std::string name = NarrowFit(CString(conns[i].szEntryName), 60);
    // Leaves the log line open; either branch below ends it with the newline.
    QuaddlePrint("szEntryName: %s ", name.c_str());
    names += CString(name.c_str());
    RASCONNSTATUS status{};
    status.dwSize = sizeof status;
    if (RasGetConnectStatus(conns[i].hrasconn, &status) != 0)
      QuaddlePrint("RasGetConnectStatus failed!\n");
    else
      QuaddlePrint("RasConnStatus %d\n", static_cast<int>(status.rasconnstate));
  }
  SetStatus(names);
}
