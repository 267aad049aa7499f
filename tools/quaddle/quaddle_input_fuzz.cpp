// What reaches the factory test from outside: a register text typed or
// pasted (ParseHexRegister), narrow texts from MiddleWare and the devices
// widened and narrowed again (WidenFit, NarrowFit), and WM_COPYDATA records
// of any length from other programs (caller number, GPS position), sent to
// the open dialog.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "quaddle_dlg.h"
#include "quaddle_resource.h"
#include "quaddle_stm.h"
#include "quaddle_text.h"
#include "shared/messages.h"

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
    dlg.DestroyWindow();
  }
  return 0;
}
