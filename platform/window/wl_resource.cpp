// String tables and accelerator tables defined in code by the programs.
#include <mutex>
#include <vector>

#include "pl_platform.h"
#include "pl_user.h"

namespace {

// Collects the string and accelerator entries that programs register at run time and answers the
// Win32 lookups from them. pl_string_table and pl_accel_table append entries to shared lists;
// LoadString searches the first, and LoadAccelerators filters the second into a new table whose
// handle TranslateAccelerator matches against key messages. One mutex guards the lists and is not
// recursive, so it is released before a call that takes it again or runs a window procedure.
// System colours come from a fixed palette.
struct Tables {
  std::mutex mu;
  std::vector<PlStringEntry> strings;
  std::vector<PlAccelEntry> accels;
  std::vector<std::vector<ACCEL>*> made;  // CreateAcceleratorTable results
};
// Allocated on first use and never freed, so the tables stay usable in static initialisers and
// during exit.
Tables& tables() {
  static auto* t = new Tables;
  return *t;
}

// An accelerator handle: a pointer to its own copy of the entries.
std::vector<ACCEL>* accel_of(HACCEL h) { return reinterpret_cast<std::vector<ACCEL>*>(h); }

}  // namespace

void pl_string_table(const PlStringEntry* entries, int count) {
  std::lock_guard<std::mutex> g(tables().mu);
  tables().strings.insert(tables().strings.end(), entries, entries + count);
}

void pl_accel_table(const PlAccelEntry* entries, int count) {
  std::lock_guard<std::mutex> g(tables().mu);
  tables().accels.insert(tables().accels.end(), entries, entries + count);
}

int LoadString(HINSTANCE instance, UINT id, LPWSTR buf, int max) {
  if (!buf || max <= 0) return pl_fail(ERROR_INVALID_PARAMETER, 0);
  buf[0] = 0;
  std::lock_guard<std::mutex> g(tables().mu);
  for (auto& e : tables().strings) {
    if (e.id != id || !e.text) continue;
    int n = 0;
    // Stops one short of max to leave room for the terminator: with max 4, "Hello" is stored as
    // "Hel" and 3 is returned.
    for (; n < max - 1 && e.text[n]; ++n) buf[n] = e.text[n];
    buf[n] = 0;
    return n;
  }
  return pl_fail(ERROR_NOT_FOUND, 0);
}

HACCEL LoadAccelerators(HINSTANCE instance, LPCWSTR tableName) {
  UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(tableName));
  std::vector<ACCEL> list;
  {
    // The lock ends with this block because CreateAcceleratorTable takes the same mutex.
    std::lock_guard<std::mutex> g(tables().mu);
    for (auto& e : tables().accels)
      if (IS_INTRESOURCE(tableName) && e.tableId == id) list.push_back(e.accel);
  }
  if (list.empty()) return pl_fail(ERROR_NOT_FOUND, nullptr);
  return CreateAcceleratorTable(list.data(), static_cast<int>(list.size()));
}

HACCEL CreateAcceleratorTable(LPACCEL accel, int count) {
  if (!accel || count <= 0) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  auto* t = new std::vector<ACCEL>(accel, accel + count);
  std::lock_guard<std::mutex> g(tables().mu);
  tables().made.push_back(t);
  return reinterpret_cast<HACCEL>(t);
}

BOOL DestroyAcceleratorTable(HACCEL accel) {
  std::lock_guard<std::mutex> g(tables().mu);
  auto& made = tables().made;
  for (auto it = made.begin(); it != made.end(); ++it) {
    // The handle is looked up among the tables made here before it is used as a pointer, so an
    // unknown one just gives FALSE.
    if (reinterpret_cast<HACCEL>(*it) == accel) {
      delete *it;
      made.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

// The platform has no keyboard state of its own besides the keys the window
// server delivers; Ctrl and Shift are tracked from the key messages.
static bool g_ctrl = false, g_shift = false, g_alt = false;

int TranslateAccelerator(HWND hwnd, HACCEL accel, LPMSG msg) {
  if (!msg || !accel) return 0;
  // Modifier state is updated before the next return, so key releases and messages with a null
  // hwnd count too.
  if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
    bool down = msg->message == WM_KEYDOWN;
    if (msg->wParam == VK_CONTROL) g_ctrl = down;
    if (msg->wParam == VK_SHIFT) g_shift = down;
    if (msg->wParam == VK_MENU) g_alt = down;
  }
  if (msg->message != WM_KEYDOWN || !hwnd) return 0;
  std::vector<ACCEL> list;
  {
    std::lock_guard<std::mutex> g(tables().mu);
    bool known = false;
    for (auto* t : tables().made)
      if (reinterpret_cast<HACCEL>(t) == accel) known = true;
    if (!known) return 0;
    // A copy lets the lock go before SendMessage, whose handler may itself load or destroy tables.
    list = *accel_of(accel);
  }
  for (auto& a : list) {
    if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam) continue;
    // Modifiers must match exactly: an entry with FCONTROL alone does not fire while Ctrl and
    // Shift are both down.
    if (((a.fVirt & FCONTROL) != 0) != g_ctrl || ((a.fVirt & FSHIFT) != 0) != g_shift ||
        ((a.fVirt & FALT) != 0) != g_alt)
      continue;
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNFACE:
      return RGB(192, 192, 192);
    case COLOR_ACTIVECAPTION:
      return RGB(0, 0, 128);
    default:
      return RGB(128, 128, 128);
  }
}
