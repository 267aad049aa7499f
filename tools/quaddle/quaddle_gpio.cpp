// The "GPIO" group: one pin read or written on "PIO1:" at a time, and a
// watch thread that reads four pins whenever the device reports an event.
#include "quaddle_dlg.h"
#include "quaddle_resource.h"
#include "quaddle_text.h"

namespace {

constexpr DWORD IOCTL_GPIO_WAIT_ON_MASK = 0x80001002;
constexpr DWORD IOCTL_GPIO_SET_MASK = 0x80001005;
constexpr DWORD kWatchMask = 7;

}  // namespace

void CFactoryTestDlg::OnGpioRead() {
  int pin = TextToInt(ItemText(IDC_GPIO_PIN));
  CString line;
  HANDLE pio = CreateFile(L"PIO1:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  BYTE level = static_cast<BYTE>(pin);
  DWORD got = 0;
  if (pio != INVALID_HANDLE_VALUE && ReadFile(pio, &level, 1, &got, nullptr) && got == 1)
    line.Format(L"GPIO%d: Read [%d]", pin, level);
  else
    line.Format(L"GPIO%d: Read Failed!", pin);
  if (pio != INVALID_HANDLE_VALUE) CloseHandle(pio);
  SetDlgItemText(IDC_GPIO_VALUE, line);
}

void CFactoryTestDlg::OnGpioWrite() {
  int pin = TextToInt(ItemText(IDC_GPIO_PIN));
  int value = TextToInt(ItemText(IDC_GPIO_VALUE));
  BYTE out = static_cast<BYTE>(value ? (pin | 0x80) : pin);
  HANDLE pio = CreateFile(L"PIO1:", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD put = 0;
  if (pio == INVALID_HANDLE_VALUE || !WriteFile(pio, &out, 1, &put, nullptr) || put != 1) {
    CString line;
    line.Format(L"GPIO%d: Write Failed!", pin);
    SetDlgItemText(IDC_GPIO_VALUE, line);
  }
  if (pio != INVALID_HANDLE_VALUE) CloseHandle(pio);
}

void CFactoryTestDlg::OnGpioThread() {
  if (m_bGpioWatch) {
    StopGpioWatch();
    return;
  }
  if (GpioHandle == INVALID_HANDLE_VALUE)
    GpioHandle = CreateFile(L"PIO1:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  m_bGpioWatch = true;
  m_hGpioWatchDevice = GpioHandle;
  m_hGpioThread = CreateThread(nullptr, 0, GpioWaitThread, this, 0, nullptr);
}

// Closing the handle ends the thread's pending wait; the thread is joined
// before its handle goes.
void CFactoryTestDlg::StopGpioWatch() {
  m_bGpioWatch = false;
  if (GpioHandle != INVALID_HANDLE_VALUE) CloseHandle(GpioHandle);
  GpioHandle = INVALID_HANDLE_VALUE;
  if (m_hGpioThread) {
    WaitForSingleObject(m_hGpioThread, INFINITE);
    CloseHandle(m_hGpioThread);
    m_hGpioThread = nullptr;
  }
}

DWORD WINAPI CFactoryTestDlg::GpioWaitThread(LPVOID self) {
  static_cast<CFactoryTestDlg*>(self)->GpioWaitLoop();
  return 0;
}

// Waits for pin events and shows the four watched pins after each; ends
// when the watch is switched off or the device stops answering the wait.
void CFactoryTestDlg::GpioWaitLoop() {
  HANDLE pio = m_hGpioWatchDevice;
  DWORD mask = kWatchMask, echo = 0, got = 0;
  DeviceIoControl(pio, IOCTL_GPIO_SET_MASK, &mask, sizeof mask, &echo, sizeof echo, &got, nullptr);
  while (m_bGpioWatch) {
    DWORD events = 0;
    got = 0;
    if (!DeviceIoControl(pio, IOCTL_GPIO_WAIT_ON_MASK, nullptr, 0, &events, sizeof events, &got, nullptr)) break;
    QuaddlePrint("IOCTL_GPIO_WAIT_ON_MASK: nResult x%lx readBytes %lu\n", static_cast<unsigned long>(events),
                 static_cast<unsigned long>(got));
    BYTE levels[4] = {kWatchedPins[0], kWatchedPins[1], kWatchedPins[2], kWatchedPins[3]};
    DWORD read = 0;
    wchar_t line[96];
    if (ReadFile(pio, levels, sizeof levels, &read, nullptr) && read == sizeof levels)
      wsprintf(line, L"GPIO READ: 4: %d, 10:%d, 31:%d, 40:%d", levels[0], levels[1], levels[2], levels[3]);
    else
      wsprintf(line, L"GPIO READ: failed %d", static_cast<int>(GetLastError()));
    m_boxMail.Post(IDC_GPIO_VALUE, line);
  }
}
