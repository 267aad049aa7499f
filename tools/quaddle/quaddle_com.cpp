// The "COM" group: a monitor of any serial port "COM0:" to "COM9:" whose
// reader shows the bytes of each read and can append them to a capture
// file on the SD card, and the navigation program's GPS port setting.
#include <cstdlib>
#include <string>

#include "quaddle_dlg.h"
#include "quaddle_resource.h"
#include "quaddle_text.h"
#include "shared/messages.h"
#include "shared/window_names.h"

namespace {

// Runs a serial port monitor from dialog buttons and changes another program's GPS port. OnComOpen
// configures the port and starts a reader thread, which writes received bytes to the capture file
// if one is open and leaves them in m_boxMail for the UI thread to show. OnComClose stops and
// joins that thread. The capture file handle is shared by both threads and is used under
// m_captureLock.
constexpr DWORD kReadChunk = 1024;
const wchar_t* const kNavGpsKey = L"SOFTWARE\\Zul\\Vemo";  // HKLM
const wchar_t* const kNavGpsValue = L"GPS_PORT_TYPE";
constexpr LPARAM kNavGpsSpeed = 0x2580;  // 9600

}  // namespace

void CFactoryTestDlg::OnComPortChange() {
  // No selection gives -1, which becomes port 0. The list index is used directly as the number in
  // the port name, so the items must stay in port order.
  m_nComPort = m_comboComPort.GetCurSel() < 0 ? 0 : m_comboComPort.GetCurSel();
}

void CFactoryTestDlg::OnComSpeedChange() {
  int sel = m_comboComSpeed.GetCurSel();
  if (sel < 0) return;
  CString text;
  m_comboComSpeed.GetLBText(sel, text);
  // The speed comes from the item's text, not its index, so the text must be the number itself.
  m_nComSpeed = TextToInt(text);
}

void CFactoryTestDlg::OnNavGpsPortChange() {
  m_nNavGpsPort = m_comboNavGpsPort.GetCurSel() < 0 ? 0 : m_comboNavGpsPort.GetCurSel();
}

void CFactoryTestDlg::OnComOpen() {
  // Also true after a failed setup or when the reader has ended by itself; the port must be closed
  // before it can be opened again.
  if (ComPortHandle != INVALID_HANDLE_VALUE) {
    SetComStatus(L"Already Opened!");
    return;
  }
  wchar_t name[16];
  wsprintf(name, L"COM%d:", m_nComPort);
  QuaddlePrint("COM Port Open: Port %d, brate %d\r\n", m_nComPort, m_nComSpeed);
  ComPortHandle = CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (ComPortHandle == INVALID_HANDLE_VALUE) {
    SetComStatus(L"Invalid Handle!");
    QuaddlePrint("INVALID_HANDLE_VALUE %lu\n", static_cast<unsigned long>(GetLastError()));
    return;
  }
  // A port that opened but cannot be set up stays open until CLOSE.
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = 0;
  t.ReadTotalTimeoutMultiplier = 0;
  // With the other two read values 0, a read ends when the buffer is full or after 100 ms. At 9600
  // baud and 10 bits a byte that is about 96 bytes a read.
  t.ReadTotalTimeoutConstant = 100;
  t.WriteTotalTimeoutMultiplier = 1000;
  t.WriteTotalTimeoutConstant = 1000;
  if (!SetCommTimeouts(ComPortHandle, &t)) {
    QuaddlePrint("SetCommTimeouts error \n");
    return;
  }
  if (!SetCommMask(ComPortHandle, EV_CTS | EV_RXCHAR)) {
    QuaddlePrint("SetCommMask \n");
    return;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // The current state is read first so that fields not set below keep the driver's values.
  if (!GetCommState(ComPortHandle, &dcb)) {
    QuaddlePrint("GetCommState \n");
    return;
  }
  dcb.BaudRate = static_cast<DWORD>(m_nComSpeed);
  dcb.ByteSize = 8;
  dcb.StopBits = ONESTOPBIT;
  dcb.fParity = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  if (!SetCommState(ComPortHandle, &dcb)) return;
  // Drops bytes that arrived before the new settings applied, ahead of the reader's first read.
  PurgeComm(ComPortHandle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  // State, handle and number are set before the thread starts because it reads them at once; a
  // state still at 0 would end its loop immediately.
  m_nComReaderState = 1;
  m_hComReaderPort = ComPortHandle;
  m_nComReaderPortNumber = m_nComPort;
  m_hComThread = CreateThread(nullptr, 0, ComReaderThread, this, 0, nullptr);
  if (!m_hComThread) {
    QuaddlePrint("Thread fail\n");
    return;
  }
  SetComStatus(L"Port Open!");
}

// Closing the port ends the reader's pending read; the reader is joined
// (each of its reads returns within 100 ms) before its handle goes.
void CFactoryTestDlg::OnComClose() {
  // Cleared before the handle is closed, so a reader returning from a read finds the request to
  // stop.
  m_nComReaderState = 0;
  if (ComPortHandle != INVALID_HANDLE_VALUE) CloseHandle(ComPortHandle);
  ComPortHandle = INVALID_HANDLE_VALUE;
  if (m_hComThread) {
    // This blocks the UI thread, so the reader must never wait for it: it posts its texts and does
    // not send messages to the window.
    WaitForSingleObject(m_hComThread, INFINITE);
    CloseHandle(m_hComThread);
    m_hComThread = nullptr;
  }
  SetComStatus(L"Port Closed!");
}

DWORD WINAPI CFactoryTestDlg::ComReaderThread(LPVOID self) {
  static_cast<CFactoryTestDlg*>(self)->ComReaderLoop();
  return 0;
}

void CFactoryTestDlg::ComReaderLoop() {
  HANDLE port = m_hComReaderPort;
  int number = m_nComReaderPortNumber;
  QuaddlePrint("Thread Running! %d\n", number);
  char buf[kReadChunk];
  while (m_nComReaderState != 0) {
    DWORD n = 0;
    if (!ReadFile(port, buf, sizeof buf, &n, nullptr)) {
      QuaddlePrint("ReadFile Error! %d\n", number);
      break;
    }
    // A timeout is a successful read of 0 bytes; going round again rechecks the state.
    if (n == 0) continue;
    // Captured before shown: bytes on screen before the capture began are
    // never written into it.
    {
      // Held across the test and the write, so OnLogCollect cannot close the file between them.
      std::lock_guard<std::mutex> g(m_captureLock);
      if (LogFileHandle != INVALID_HANDLE_VALUE) {
        DWORD put = 0;
        WriteFile(LogFileHandle, buf, n, &put, nullptr);
      }
    }
    std::wstring shown(n, L'\0');
    // Going through unsigned char turns byte 0xE9 into character 0xE9; a signed char would be
    // sign-extended to a different one.
    for (DWORD i = 0; i < n; ++i) shown[i] = static_cast<wchar_t>(static_cast<unsigned char>(buf[i]));
    m_boxMail.Post(IDC_COM_RX, shown);
  }
  // 2 marks a reader that has ended, whether by request or by a read error.
  m_nComReaderState = 2;
  QuaddlePrint("Thread Terminated! %d\n", number);
}

void CFactoryTestDlg::OnLogCollect() {
  if (!m_bCapture) {
    m_bCapture = TRUE;
    bool failed = false;
    {
      std::lock_guard<std::mutex> g(m_captureLock);
      if (LogFileHandle == INVALID_HANDLE_VALUE) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        wchar_t path[64];
        // 5 March, 14:07:09 gives "\SDMMC\03-05-14-07-09.txt". The name has no year, and
        // CREATE_ALWAYS replaces a file of the same name.
        wsprintf(path, L"\\SDMMC\\%02d-%02d-%02d-%02d-%02d.txt", now.wMonth, now.wDay, now.wHour, now.wMinute,
                 now.wSecond);
        LogFileHandle = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        failed = LogFileHandle == INVALID_HANDLE_VALUE;
      }
    }
    // Shown after the lock is released; otherwise the reader would stall for as long as the box is
    // open.
    if (failed) MessageBox(L"Fail to create log file");
    SetCaption(IDC_COM_CAPTURE, L"로그 수집 종료");
  } else {
    m_bCapture = FALSE;
    {
      std::lock_guard<std::mutex> g(m_captureLock);
      if (LogFileHandle != INVALID_HANDLE_VALUE) CloseHandle(LogFileHandle);
      LogFileHandle = INVALID_HANDLE_VALUE;
    }
    SetCaption(IDC_COM_CAPTURE, L"로그 수집 시작");
  }
}

void CFactoryTestDlg::OnApplyGpsPort() {
  HWND nav = ::FindWindow(names::kNaviClass, names::kNaviTitle);
  // A running program is told directly and the registry is left alone. The port goes above bit 23
  // and the speed below it: port 3 gives 0x03002580.
  if (nav) {
    ::SendMessage(nav, msg::kAppNotify, msg::kNoteGpsPort, (static_cast<LPARAM>(m_nNavGpsPort) << 24) | kNavGpsSpeed);
    SetComStatus(L"Change Success!");
    return;
  }
  SetComStatus(SaveNavGpsPort(m_nNavGpsPort) ? L"Change Success!" : L"Change Failed!");
}

// The navigation program's own setting of its GPS port; only an existing
// value is changed.
BOOL CFactoryTestDlg::SaveNavGpsPort(int port) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kNavGpsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    QuaddlePrint("Open key error \n");
    return FALSE;
  }
  // The size must hold the buffer's capacity on entry. A value longer than 4 bytes makes the query
  // fail and stays unchanged.
  DWORD old = 0, type = 0, size = sizeof old;
  if (RegQueryValueEx(key, kNavGpsValue, nullptr, &type, reinterpret_cast<BYTE*>(&old), &size) != ERROR_SUCCESS) {
    QuaddlePrint(" RegQueryValueEx Error!\n");
    RegCloseKey(key);
    return FALSE;
  }
  QuaddlePrint("Current Vemo GPS port %lu\n", static_cast<unsigned long>(old));
  DWORD value = static_cast<DWORD>(port);
  LONG r = RegSetValueEx(key, kNavGpsValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  if (r != ERROR_SUCCESS) {
    QuaddlePrint("ERROR: RegSetValueEx Index %lx\n", static_cast<unsigned long>(r));
    RegCloseKey(key);
    return FALSE;
  }
  RegCloseKey(key);
  return TRUE;
}
