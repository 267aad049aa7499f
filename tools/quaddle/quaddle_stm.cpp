// The "STM32" group: control codes of the power controller, its
// pass-through UART with a reader thread, and the aging test that sends a
// fixed text every 1.5 seconds while each echo comes back.
#include "quaddle_stm.h"

#include <cstring>
#include <string>

#include "quaddle_dlg.h"
#include "quaddle_resource.h"
#include "quaddle_text.h"

namespace {

// Talks to the power controller by two separate routes. Control codes go through StmControl, which
// opens and closes a handle of its own for each call; serial data goes through StmPortHandle,
// which stays open between OnStmOpen and CloseStmPort. A reader thread serves that port and hands
// its text and the echo notice over to the dialog instead of touching controls. Sending and aging
// need the port open first, and both threads update the failure counter.
constexpr size_t kTxBuffer = 300;     // the TX box's text as sent
constexpr DWORD kReadChunk = 80;      // one read of the UART
constexpr size_t kRegisterText = 20;  // a register or value text
constexpr DWORD kVersionSize = 128;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

BOOL ParseHexRegister(const char* text, DWORD* value) {
  size_t n = text ? std::strlen(text) : 0;
  // A null text counts as length 0 and is refused; the limit of 8 digits keeps the value within 32
  // bits.
  if (n < 2 || n > 8 || n % 2) return FALSE;
  DWORD v = 0;
  for (size_t i = 0; i < n; ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) return FALSE;
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31.
    v = (v << 4) | static_cast<DWORD>(d);
  }
  *value = v;
  return TRUE;
}

BOOL CFactoryTestDlg::StmControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  HANDLE h = CreateFile(L"STM1:", 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  DWORD got = 0;
  BOOL ok = DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, &got, nullptr);
  CloseHandle(h);
  if (returned) *returned = ok ? got : 0;
  return ok;
}

void CFactoryTestDlg::OnStmVersion() {
  char text[kVersionSize + 1] = {0};
  DWORD got = 0;
  StmControl(IOCTL_STM_GET_VERSION, nullptr, 0, text, kVersionSize, &got);
  CString line;
  line.Format(L"Version [%s]", static_cast<LPCWSTR>(WidenFit(text, got < kVersionSize ? got : kVersionSize, 39)));
  SetStmRx(line);
}

void CFactoryTestDlg::OnStmAcc() {
  // The call's result is not checked; the preset 0 is what the line shows if the driver delivers
  // nothing.
  DWORD acc = 0;
  StmControl(IOCTL_STM_GET_ACC, nullptr, 0, &acc, sizeof acc, nullptr);
  CString line;
  line.Format(L"ACC [%d]", static_cast<int>(acc));
  SetStmRx(line);
}

void CFactoryTestDlg::OnStmAdc() {
  DWORD adc = 0;
  StmControl(IOCTL_STM_GET_ADC, nullptr, 0, &adc, sizeof adc, nullptr);
  CString line;
  line.Format(L"ADC [%d]", static_cast<int>(adc));
  SetStmRx(line);
}

void CFactoryTestDlg::OnStmWatchdogOff() {
  DWORD off = 0;
  StmControl(IOCTL_STM_WATCHDOG, &off, sizeof off, nullptr, 0, nullptr);
}

void CFactoryTestDlg::OnStmLogOn() {
  DWORD zero = 0;
  StmControl(IOCTL_STM_LOG, &zero, sizeof zero, nullptr, 0, nullptr);
}

void CFactoryTestDlg::OnStmReboot() { StmControl(IOCTL_STM_REBOOT, nullptr, 0, nullptr, 0, nullptr); }

void CFactoryTestDlg::OnStmGpsInternal() {
  BYTE antenna = 0;
  StmControl(IOCTL_STM_GPS_SELECT, &antenna, 1, nullptr, 0, nullptr);
}

void CFactoryTestDlg::OnStmGpsExternal() {
  BYTE antenna = 1;
  StmControl(IOCTL_STM_GPS_SELECT, &antenna, 1, nullptr, 0, nullptr);
}

void CFactoryTestDlg::OnRegisterApply() {
  DWORD reg = 0, value = 0;
  if (!ParseHexRegister(NarrowFit(ItemText(IDC_REG_ADDRESS), kRegisterText).c_str(), &reg)) return;
  if (!ParseHexRegister(NarrowFit(ItemText(IDC_REG_VALUE), kRegisterText).c_str(), &value)) return;
  // The register goes into the upper 16 bits and the value into the lower: 12 and 3456 give
  // 0x00123456. Higher digits of either text drop out.
  DWORD word = (reg << 16) | (value & 0xFFFF);
  StmControl(IOCTL_STM_WRITE_REGISTER, &word, sizeof word, nullptr, 0, nullptr);
}

// Only notes the choice; a port that is already open stays on its UART until it is closed and
// opened again.
void CFactoryTestDlg::OnUart1() { m_nUart = 0; }
void CFactoryTestDlg::OnUart2() { m_nUart = 1; }

// ---- the pass-through UART -----------------------------------------------------

void CFactoryTestDlg::OnStmOpen() {
  CString line;
  if (!m_bStmOpen) {
    m_bStmOpen = TRUE;
    // The share-mode argument carries the UART number to the driver: m_nUart 0 or 1 becomes 1 or
    // 2.
    if (StmPortHandle == INVALID_HANDLE_VALUE)
      StmPortHandle = CreateFile(L"STM1:", GENERIC_READ | GENERIC_WRITE, static_cast<DWORD>(m_nUart + 1), nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    line.Format(L"STM Port %d Opened, Receive Thread Started!!", m_nUart + 1);
    SetStmRx(line);
    if (!m_hStmThread) {
      // The reader gets its own copy, set before the thread starts, because CloseStmPort
      // overwrites StmPortHandle while the reader may still be running.
      m_hStmReaderPort = StmPortHandle;
      m_hStmThread = CreateThread(nullptr, 0, StmReaderThread, this, 0, nullptr);
    }
    SetCaption(IDC_STM_OPEN, L"Close");
  } else {
    m_bStmOpen = FALSE;
    CloseStmPort();
    SetCaption(IDC_STM_OPEN, L"Open");
    line.Format(L"STM  %d Closed!", m_nUart + 1);
    SetStmRx(line);
  }
}

// Closing the handle ends the reader's pending read; the reader is joined
// before its thread handle goes.
void CFactoryTestDlg::CloseStmPort() {
  if (StmPortHandle != INVALID_HANDLE_VALUE) CloseHandle(StmPortHandle);
  StmPortHandle = INVALID_HANDLE_VALUE;
  if (m_hStmThread) {
    // The wait has no time limit and holds up the dialog's thread, so the reader must not wait for
    // that thread; a SendMessage from it could deadlock here.
    WaitForSingleObject(m_hStmThread, INFINITE);
    CloseHandle(m_hStmThread);
    m_hStmThread = nullptr;
  }
}

void CFactoryTestDlg::OnStmSend() {
  if (StmPortHandle == INVALID_HANDLE_VALUE) {
    SetStmRx(L"Port Open first!!");
    return;
  }
  DWORD put = 0;
  // During aging the fixed payload replaces the TX box's text, and the reader shows the counters
  // with the next echo.
  if (m_bAging) {
    ++m_nSendCount;
    if (!WriteFile(StmPortHandle, kAgingPayload, kAgingPayloadLength, &put, nullptr)) ++m_nFailCount;
    return;
  }
  std::string text = NarrowFit(ItemText(IDC_STM_TX), kTxBuffer);
  ++m_nSendCount;
  if (!WriteFile(StmPortHandle, text.data(), static_cast<DWORD>(text.size()), &put, nullptr)) ++m_nFailCount;
  CString line;
  line.Format(L"Total Send %d, Failed %d", m_nSendCount.load(), m_nFailCount.load());
  SetStmRx(line);
}

void CFactoryTestDlg::OnAging() {
  if (StmPortHandle == INVALID_HANDLE_VALUE) {
    SetStmRx(L"Port Open first!!");
    return;
  }
  if (!m_bAging) {
    m_bAging = true;
    SetTimer(IDT_AGING, kAgingPeriodMs);
    SetCaption(IDC_STM_AGING, L"Aging 종료");
  } else {
    // Echoes that arrive after this are shown as plain chunks and no longer compared.
    m_bAging = false;
    KillTimer(IDT_AGING);
    SetCaption(IDC_STM_AGING, L"Aging 시작");
  }
}

DWORD WINAPI CFactoryTestDlg::StmReaderThread(LPVOID self) {
  static_cast<CFactoryTestDlg*>(self)->StmReaderLoop();
  return 0;
}

// Shows each chunk the UART returns; during aging each chunk is an echo of
// the payload, compared with it: an echo longer than the payload, or one
// that differs in any byte, is a failure. Each echo re-arms the resend.
void CFactoryTestDlg::StmReaderLoop() {
  HANDLE port = m_hStmReaderPort;
  char buf[kReadChunk];
  for (;;) {
    DWORD n = 0;
    // A failed read is the loop's one exit; closing the port brings it about, so it is also the
    // normal end of the thread.
    if (!ReadFile(port, buf, sizeof buf, &n, nullptr)) {
      QuaddlePrint("ReadFile Fail!!!\n");
      return;
    }
    wchar_t head[96];
    std::wstring line;
    if (m_bAging) {
      // The length is tested first so that memcmp stays inside the payload. A shorter chunk passes
      // if it matches the payload's beginning.
      bool equal = n <= static_cast<DWORD>(kAgingPayloadLength) && std::memcmp(buf, kAgingPayload, n) == 0;
      if (equal) {
        wsprintf(head, L"ReadFile OK %d Bytes\r\n", static_cast<int>(n));
      } else {
        ++m_nFailCount;
        wsprintf(head, L"ReadFile Fail %d Bytes\r\n", static_cast<int>(n));
      }
      line = head;
      wsprintf(head, L"Success %d, Failed %d\r\n", m_nSendCount.load(), m_nFailCount.load());
      line += head;
      PostMessage(WM_QUADDLE_AGING_ECHO);
    } else {
      wsprintf(head, L"ReadFile %d Bytes\r\n", static_cast<int>(n));
      line = head;
    }
    // Going through unsigned char keeps bytes from 0x80 up positive: 0xB0 becomes 0x00B0, where a
    // signed char would extend to 0xFFB0.
    for (DWORD i = 0; i < n; ++i) line += static_cast<wchar_t>(static_cast<unsigned char>(buf[i]));
    m_boxMail.Post(IDC_STM_RX, line);
  }
}
