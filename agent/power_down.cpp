/*
 * Runs the power-down as a fixed sequence on a PowerDownHost, and holds the platform functions
 * that close windows, end processes, dismount the storage and switch off the power devices. The
 * sequence itself touches the system just through the host, so it can run against a fake clock.
 * The platform functions return nothing: a failing step is logged or skipped and the sequence goes
 * on towards cutting the power.
 */
#include "power_down.h"

#include <cwctype>

#include "agent_log.h"
#include "gpio_device.h"
#include "shared/window_names.h"

bool PowerDown(PowerDownHost& host) {
  if (!host.AccOff()) return false;
  // Taken before the first step, so the limit below covers the steps and their pauses as well as
  // the wait for the hang-up.
  const DWORD start = host.Now();
  AgentLog("++PowerDown(%lu)", static_cast<unsigned long>(start));
  host.DeInitAgent();
  host.HangUpData();
  host.StartCloseNavigation();
  host.Sleep(1000);
  host.CloseTaskWindows();
  host.Sleep(1000);
  host.TerminateProcesses();
  host.Sleep(1000);
  host.DismountStorage();
  host.Sleep(1000);
  while (host.DataCallBusy()) {
    host.Sleep(1000);
    AgentLog("~~PowerDown(%lu)", static_cast<unsigned long>(host.Now()));
    // The unsigned difference stays right when the tick count wraps past zero between start and
    // now.
    if (host.Now() - start > kPowerDownHangUpLimitMs) break;
  }
  AgentLog("--PowerDown(%lu)", static_cast<unsigned long>(host.Now()));
  host.PowerOff();
  host.WaitForPowerLoss();
  return true;
}

// ---- task windows ---------------------------------------------------------------

static constexpr size_t kMaxTaskWindows = 16;

static BOOL CALLBACK EnumTaskWindowsProc(HWND hwnd, LPARAM param) {
  auto* list = reinterpret_cast<std::vector<HWND>*>(param);
  WCHAR title[32] = {};
  GetWindowText(hwnd, title, 32);
  // The title is needed just to see whether it is empty, so 32 characters are enough.
  if (!IsWindowVisible(hwnd) || title[0] == 0) return TRUE;
  WCHAR cls[64] = {};
  GetClassName(hwnd, cls, 64);
  if (wcscmp(cls, names::kDesktop) == 0) return TRUE;
  // Further windows are passed over once the list holds 16.
  if (list->size() < kMaxTaskWindows) list->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> GatherTaskWindows() {
  std::vector<HWND> list;
  EnumWindows(EnumTaskWindowsProc, reinterpret_cast<LPARAM>(&list));
  return list;
}

void CloseTaskWindows() {
  for (HWND hwnd : GatherTaskWindows()) {
    WCHAR title[260] = {};
    GetWindowText(hwnd, title, 260);
    AgentLog("Terminate Task %ls", title);
    // For a window of another thread this returns without waiting for the answer, so a hung
    // program cannot hold up the loop.
    SendNotifyMessage(hwnd, WM_CLOSE, 0, 0);
  }
}

// ---- processes -----------------------------------------------------------------

const wchar_t* const kKeptProcesses[4] = {L"AGENT.EXE", L"NK.EXE", L"SERVICESD.EXE", L"UDEVICE.EXE"};

bool IsKeptProcess(const wchar_t* exeName) {
  WCHAR upper[MAX_PATH] = {};
  // Stopping at MAX_PATH - 1 leaves the last zero of the buffer as terminator. The whole name is
  // compared, so "agent.exe" is kept but "AGENT.EXE.bak" is not.
  for (int i = 0; i < MAX_PATH - 1 && exeName[i]; ++i) upper[i] = static_cast<WCHAR>(std::towupper(exeName[i]));
  for (const wchar_t* kept : kKeptProcesses)
    if (wcscmp(upper, kept) == 0) return true;
  return false;
}

void TerminateProcesses() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPNOHEAPS, 0);
  if (snapshot == INVALID_HANDLE_VALUE || snapshot == nullptr) return;
  PROCESSENTRY32 entry = {};
  // The size has to be set before Process32First, which checks it.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.dwSize != sizeof entry) break;
    if (IsKeptProcess(entry.szExeFile)) continue;
    AgentLog("Terminate Process %ls", entry.szExeFile);
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
    if (process) {
      TerminateProcess(process, 0xFFFFFFFF);
      CloseHandle(process);
    }
  }
  CloseToolhelp32Snapshot(snapshot);
}

// ---- storage and power -----------------------------------------------------------

void DismountStorage() {
  HANDLE store = OpenStore(L"DSK2:");
  if (store == INVALID_HANDLE_VALUE || store == nullptr) return;
  STOREINFO info = {};
  info.cbSize = sizeof info;
  if (!GetStoreInfo(store, &info)) {
    CloseHandle(store);
    return;
  }
  HANDLE part = OpenPartition(store, L"Part00");
  if (part == INVALID_HANDLE_VALUE || part == nullptr) {
    AgentLog("[E] Fail to OpenPartition");
    CloseHandle(store);
    return;
  }
  // The partition goes before the store that contains it. A failure here is logged, and the store
  // is still tried.
  if (!DismountPartition(part)) AgentLog("[E] Fail to DismountPartition");
  CloseHandle(part);
  if (!DismountStore(store)) AgentLog("[E] Fail to DismountStore");
  CloseHandle(store);
  AgentLog("Success to unmount");
}

static HANDLE OpenPowerDevice(const wchar_t* name) {
  return CreateFile(name, 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

static void Request(HANDLE h, DWORD code) {
  // A device that could not be opened is passed over, so the other one still gets its requests.
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  DWORD returned = 0;
  DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &returned, nullptr);
}

void PowerOffDevices() {
  HANDLE pio = OpenPowerDevice(L"PIO1:");
  HANDLE stm = OpenPowerDevice(L"STM1:");
  Request(pio, IOCTL_PIO_POWER_DOWN_1);
  Request(pio, IOCTL_PIO_POWER_DOWN_2);
  Request(stm, IOCTL_STM_POWER_OFF);
  if (pio != INVALID_HANDLE_VALUE && pio) CloseHandle(pio);
  if (stm != INVALID_HANDLE_VALUE && stm) CloseHandle(stm);
}
