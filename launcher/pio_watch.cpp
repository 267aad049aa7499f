#include "pio_watch.h"

#include <atomic>

#include "launcher_messages.h"
#include "launcher_settings.h"
#include "shared/window_names.h"

namespace {

// What the watcher thread uses, shared by the thread and the stopper; the
// last of the two to let go frees it. A thread that stays inside a driver
// call past the stop is given up: the stopper marks the context detached
// under its gate, and from then on the thread touches nothing of the
// Launcher (settings, windows, the system calls) and only ends.
struct WatchContext {
  HANDLE pio = INVALID_HANDLE_VALUE;  // set before the thread starts; the stopper closes it
  HANDLE stop = nullptr;
  IAppSystem* system = nullptr;
  std::atomic<int> run{1};
  std::atomic<int> refs{2};
  CRITICAL_SECTION gate;  // held while the thread acts on the Launcher
  bool detached = false;  // under gate
};

WatchContext* g_pContext = nullptr;
HANDLE g_hThread = nullptr;
std::atomic<int> g_nThreads{0};
CPlatformAppSystem g_platformSystem;

void Release(WatchContext* c) {
  if (--c->refs > 0) return;
  if (c->stop) CloseHandle(c->stop);
  DeleteCriticalSection(&c->gate);
  delete c;
}

const wchar_t* const kCameraTitle = L"Trellin";

struct PioInput {
  DWORD bit;
  int event;
};
// In priority order.
const PioInput kInputs[] = {
    {0x08, PIO_EVENT_SERVICE},     {0x10, PIO_EVENT_CALL},    {0x20, PIO_EVENT_VOLUME_UP},
    {0x40, PIO_EVENT_VOLUME_DOWN}, {0x04, PIO_EVENT_REVERSE},
};

void InitCamera() {
  HANDLE cam = CreateFile(ReverseCameraDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (cam == INVALID_HANDLE_VALUE) return;
  DWORD value = CAM_INIT_VALUE;
  DeviceIoControl(cam, IOCTL_CAM_INIT, &value, sizeof(value), nullptr, 0, nullptr, nullptr);
  CloseHandle(cam);
}

// Turns one read input into its message. Runs under the context's gate.
void Act(IAppSystem* system, int event, BYTE level) {
  CLauncherSettings* settings = CLauncherSettings::GetInstance();
  HWND main = settings->GetHwnd();
  if (event == PIO_EVENT_REVERSE) {
    HWND camera = system->FindWindow(nullptr, kCameraTitle);
    if (level != 0) {
      if (camera) system->SendNotifyMessage(camera, WM_CLOSE, 0, 0);
    } else if (!camera && main) {
      system->PostMessage(main, WM_PIO_EVENT, PIO_EVENT_REVERSE, 0);
    }
    return;
  }
  if (level != 0) return;  // a release
  if (settings->GetBacklight() == BACKLIGHT_DARK) {
    if (HWND call = system->FindWindow(nullptr, names::kTambor)) system->PostMessage(call, WM_CALLAPP_SCREEN_KEY, 6, 0);
    return;
  }
  if (main) system->PostMessage(main, WM_PIO_EVENT, (WPARAM)event, 0);
}

void HandleEvent(WatchContext* c, int event) {
  BYTE level = (BYTE)event;
  DWORD got = 0;
  if (!ReadFile(c->pio, &level, 1, &got, nullptr) || got != 1) return;
  EnterCriticalSection(&c->gate);
  if (!c->detached) Act(c->system, event, level);
  LeaveCriticalSection(&c->gate);
}

// Closes the device handle given as the parameter.
DWORD WINAPI CloseDeviceThread(LPVOID handle) {
  CloseHandle(static_cast<HANDLE>(handle));
  --g_nThreads;
  return 0;
}

}  // namespace

int PioEventFromBits(DWORD bits) {
  for (const PioInput& in : kInputs)
    if (bits & in.bit) return in.event;
  return -1;
}

DWORD WINAPI PioWatchThread(LPVOID param) {
  auto* c = static_cast<WatchContext*>(param);
  InitCamera();
  DWORD mask = PIO_WATCH_MASK, out = 0;
  DeviceIoControl(c->pio, IOCTL_GPIO_SET_MASK, &mask, sizeof(mask), &out, sizeof(out), nullptr, nullptr);
  DWORD retry = PIO_RETRY_FIRST_MS;
  while (c->run.load()) {
    DWORD bits = 0, returned = 0;
    if (!DeviceIoControl(c->pio, IOCTL_GPIO_WAIT_ON_MASK, nullptr, 0, &bits, sizeof(bits), &returned, nullptr)) {
      if (!c->run.load()) break;
      // A missing or failing device: wait before trying again, and wake
      // at once for a stop request.
      if (WaitForSingleObject(c->stop, retry) == WAIT_OBJECT_0) break;
      retry = retry * 2 > PIO_RETRY_LAST_MS ? PIO_RETRY_LAST_MS : retry * 2;
      continue;
    }
    retry = PIO_RETRY_FIRST_MS;
    if (!c->run.load()) break;
    int event = PioEventFromBits(bits);
    if (event >= 0) HandleEvent(c, event);
  }
  c->run = -1;
  Release(c);
  --g_nThreads;
  return 0;
}

void StartPioWatch(IAppSystem* system) {
  if (g_hThread) return;
  auto* c = new WatchContext;
  InitializeCriticalSection(&c->gate);
  c->system = system ? system : &g_platformSystem;
  c->pio =
      CreateFile(GpioDevice, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  c->stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ++g_nThreads;
  g_hThread = CreateThread(nullptr, 0, PioWatchThread, c, 0, nullptr);
  if (!g_hThread) {
    --g_nThreads;
    if (c->pio != INVALID_HANDLE_VALUE) CloseHandle(c->pio);
    c->refs = 1;
    Release(c);
    return;
  }
  g_pContext = c;
}

void StopPioWatch() {
  if (!g_hThread) return;
  WatchContext* c = g_pContext;
  c->run = 0;
  SetEvent(c->stop);
  // Closing the device wakes a wait blocked in it. The close itself waits
  // for the driver calls on the handle to return, so it runs on a thread of
  // its own: a driver that never returns holds that thread, not the caller.
  HANDLE waits[2] = {g_hThread, nullptr};
  DWORD count = 1;
  if (c->pio != INVALID_HANDLE_VALUE) {
    ++g_nThreads;
    waits[1] = CreateThread(nullptr, 0, CloseDeviceThread, c->pio, 0, nullptr);
    if (waits[1]) {
      count = 2;
    } else {
      --g_nThreads;
      CloseHandle(c->pio);
    }
  }
  // Both the watcher and the closing have ended, or the time is up.
  DWORD waited = WaitForMultipleObjects(count, waits, TRUE, PIO_STOP_WAIT_MS);
  if (count == 2) CloseHandle(waits[1]);
  if (waited == WAIT_TIMEOUT) {
    // Still inside a driver call: from here on it leaves the Launcher alone
    // (once the gate is ours it is not acting, and it never will again).
    EnterCriticalSection(&c->gate);
    c->detached = true;
    LeaveCriticalSection(&c->gate);
    NKDbgPrintfW(L"Launcher: key watcher did not end\r\n");
  }
  CloseHandle(g_hThread);
  g_hThread = nullptr;
  g_pContext = nullptr;
  Release(c);
}

bool IsPioWatchRunning() { return g_hThread != nullptr; }

int PioWatchThreadCount() { return g_nThreads.load(); }
