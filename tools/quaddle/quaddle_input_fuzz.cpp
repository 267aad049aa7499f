// What reaches the factory test from outside: a register text typed or
// pasted (ParseHexRegister), narrow texts from MiddleWare and the devices
// widened and narrowed again (WidenFit, NarrowFit), and WM_COPYDATA records
// of any length from other programs (caller number, GPS position), sent to
// the open dialog; and the same bytes arriving on the power controller's
// pass-through UART ("STM1:") in pieces, shown by the dialog's reader.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "pl_platform.h"
#include "quaddle_dlg.h"
#include "quaddle_resource.h"
#include "quaddle_stm.h"
#include "quaddle_text.h"
#include "shared/messages.h"

namespace {

// A stand-in "STM1:" whose reads hand out the input in pieces, then block
// until the handle is closed.
struct Uart : PlStreamDriver {
  std::mutex m;
  std::condition_variable cv;
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  bool cancelled = false;
  HANDLE drained = CreateEvent(nullptr, TRUE, FALSE, nullptr);

  void* Open(DWORD, DWORD) override {
    std::lock_guard<std::mutex> g(m);
    cancelled = false;
    return this;
  }
  void Close(void*) override {}
  BOOL Read(void*, LPVOID buf, DWORD n, LPDWORD read) override {
    std::unique_lock<std::mutex> g(m);
    if (at < size) {
      size_t k = std::min({static_cast<size_t>(n), size - at, 7 + at % 61});
      memcpy(buf, data + at, k);
      at += k;
      *read = static_cast<DWORD>(k);
      return TRUE;
    }
    SetEvent(drained);
    cv.wait(g, [this] { return cancelled; });
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }
  void Cancel(void*) override {
    std::lock_guard<std::mutex> g(m);
    cancelled = true;
    cv.notify_all();
  }
};

void pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();

  DWORD value = 0xDEADBEEF;
  if (ParseHexRegister(c, &value)) {
    // Accepted: 2 to 8 hexadecimal digits, and the value is theirs.
    size_t n = strlen(c);
    char back[16];
    snprintf(back, sizeof back, "%0*lX", static_cast<int>(n), static_cast<unsigned long>(value));
    if (n < 2 || n > 8 || n % 2 || strcasecmp(back, c) != 0) __builtin_trap();
  }

  int maxChars = size ? data[0] % 100 - 1 : -1;
  CString wide = WidenFit(c, size, maxChars);
  if (maxChars >= 0 && wide.GetLength() > maxChars) __builtin_trap();
  for (size_t room : {size_t(0), size_t(1), size_t(16), size + 1}) {
    std::string narrow = NarrowFit(wide, room);
    if (room && narrow.size() >= room) __builtin_trap();
  }

  // The dialog opened for each input and closed again, so that nothing it
  // made outlives the input.
  static bool registered = (QuaddleRegisterResources(), true);
  (void)registered;
  QuaddleMiddleWare none;
  CFactoryTestDlg dlg(nullptr, &none);
  if (dlg.Create(IDD_QUADDLE_DIALOG)) {
    for (uintptr_t kind : {msg::kCopyCallerNumber, msg::kCopyGpsPosition}) {
      COPYDATASTRUCT cds{kind, static_cast<DWORD>(size), size ? const_cast<uint8_t*>(data) : nullptr};
      ::SendMessage(dlg.m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
    static Uart* uart = [] {
      auto* u = new Uart;
      pl_register_driver(L"STM1:", u);
      return u;
    }();
    {
      std::lock_guard<std::mutex> g(uart->m);
      uart->data = data;
      uart->size = size;
      uart->at = 0;
      ResetEvent(uart->drained);
    }
    HWND open = ::GetDlgItem(dlg.m_hWnd, IDC_STM_OPEN);
    ::SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_STM_OPEN, BN_CLICKED), reinterpret_cast<LPARAM>(open));
    // Until the reader has taken every byte (bounded: a port that did not
    // open ends its reader at once).
    for (int spins = 0; spins < 300 && WaitForSingleObject(uart->drained, 10) == WAIT_TIMEOUT; spins++) pump();
    ::SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_STM_OPEN, BN_CLICKED), reinterpret_cast<LPARAM>(open));
    pump();
    dlg.DestroyWindow();
  }
  return 0;
}
