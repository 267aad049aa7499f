#include "pio_watch.h"

#include <atomic>

#include "launcher_messages.h"
#include "launcher_settings.h"
#include "shared/window_names.h"

namespace {

HANDLE g_hPio = INVALID_HANDLE_VALUE;
HANDLE g_hThread = nullptr;
HANDLE g_hStop = nullptr;
std::atomic<int> g_nRun{0};
CPlatformAppSystem g_platformSystem;
IAppSystem* g_pSystem = &g_platformSystem;

const wchar_t* const kCameraTitle = L"Trellin";

struct PioInput {
  DWORD bit;
  int event;
};
// In priority order.
const PioInput kInputs[] = {
    {0x08, PIO_EVENT_SERVICE},  {0x10, PIO_EVENT_CALL},    {0x20, PIO_EVENT_VOLUME_UP},
    {0x40, PIO_EVENT_VOLUME_DOWN}, {0x04, PIO_EVENT_REVERSE},
};

void InitCamera() {
  HANDLE cam = CreateFile(ReverseCameraDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (cam == INVALID_HANDLE_VALUE) return;
  DWORD value = CAM_INIT_VALUE;
  DeviceIoControl(cam, IOCTL_CAM_INIT, &value, sizeof(value), nullptr, 0, nullptr, nullptr);
  CloseHandle(cam);
}

void HandleEvent(HANDLE pio, int event) {
  BYTE level = (BYTE)event;
  DWORD got = 0;
  if (!ReadFile(pio, &level, 1, &got, nullptr) || got != 1) return;
  CLauncherSettings* settings = CLauncherSettings::GetInstance();
  HWND main = settings->GetHwnd();
  if (event == PIO_EVENT_REVERSE) {
    HWND camera = g_pSystem->FindWindow(nullptr, kCameraTitle);
    if (level != 0) {
      if (camera) g_pSystem->SendNotifyMessage(camera, WM_CLOSE, 0, 0);
    } else if (!camera && main) {
      g_pSystem->PostMessage(main, WM_PIO_EVENT, PIO_EVENT_REVERSE, 0);
    }
    return;
  }
  if (level != 0) return;  // a release
  if (settings->GetBacklight() == BACKLIGHT_DARK) {
    if (HWND call = g_pSystem->FindWindow(nullptr, names::kTambor))
      g_pSystem->PostMessage(call, WM_CALLAPP_SCREEN_KEY, 6, 0);
    return;
  }
  if (main) g_pSystem->PostMessage(main, WM_PIO_EVENT, (WPARAM)event, 0);
}

}  // namespace

int PioEventFromBits(DWORD bits) {
  for (const PioInput& in : kInputs)
    if (bits & in.bit) return in.event;
  return -1;
}

DWORD WINAPI PioWatchThread(LPVOID) {
  HANDLE pio = g_hPio;
  InitCamera();
  DWORD mask = PIO_WATCH_MASK, out = 0;
  DeviceIoControl(pio, IOCTL_GPIO_SET_MASK, &mask, sizeof(mask), &out, sizeof(out), nullptr, nullptr);
  DWORD retry = PIO_RETRY_FIRST_MS;
  while (g_nRun.load()) {
    DWORD bits = 0, returned = 0;
    if (!DeviceIoControl(pio, IOCTL_GPIO_WAIT_ON_MASK, nullptr, 0, &bits, sizeof(bits), &returned, nullptr)) {
      if (!g_nRun.load()) break;
      // A missing or failing device: wait before trying again, and wake
      // at once for a stop request.
      if (WaitForSingleObject(g_hStop, retry) == WAIT_OBJECT_0) break;
      retry = retry * 2 > PIO_RETRY_LAST_MS ? PIO_RETRY_LAST_MS : retry * 2;
      continue;
    }
    retry = PIO_RETRY_FIRST_MS;
    if (!g_nRun.load()) break;
    int event = PioEventFromBits(bits);
    if (event >= 0) HandleEvent(pio, event);
  }
  g_nRun = -1;
  return 0;
}

void StartPioWatch(IAppSystem* system) {
  if (g_hThread) return;
  g_pSystem = system ? system : &g_platformSystem;
  g_hPio = CreateFile(GpioDevice, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  g_hStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  g_nRun = 1;
  g_hThread = CreateThread(nullptr, 0, PioWatchThread, nullptr, 0, nullptr);
  if (!g_hThread) {
    g_nRun = 0;
    if (g_hPio != INVALID_HANDLE_VALUE) CloseHandle(g_hPio);
    g_hPio = INVALID_HANDLE_VALUE;
    CloseHandle(g_hStop);
    g_hStop = nullptr;
  }
}

void StopPioWatch() {
  if (!g_hThread) return;
  g_nRun = 0;
  SetEvent(g_hStop);
  // Closing the device wakes a wait blocked in it.
  if (g_hPio != INVALID_HANDLE_VALUE) CloseHandle(g_hPio);
  g_hPio = INVALID_HANDLE_VALUE;
  if (WaitForSingleObject(g_hThread, PIO_STOP_WAIT_MS) == WAIT_OBJECT_0) {
    CloseHandle(g_hStop);
  } else {
    // Still inside a driver call: the stop event stays for it to see.
    NKDbgPrintfW(L"Launcher: key watcher did not end\r\n");
  }
  CloseHandle(g_hThread);
  g_hThread = nullptr;
  g_hStop = nullptr;
}

bool IsPioWatchRunning() { return g_hThread != nullptr; }
