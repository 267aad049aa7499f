// A driver library for the module tests: loading it installs the factory
// for "\Windows\CoreTestDriver.dll"; its device reads back "tdv" and its index.
#include <cstring>

#include "pl_platform.h"

namespace {

struct TestDriver : PlStreamDriver {
  explicit TestDriver(DWORD i) : index(i) {}
  void* Open(DWORD, DWORD) override { return this; }
  void Close(void*) override {}
  BOOL Read(void*, LPVOID buf, DWORD size, LPDWORD read) override {
    char text[8] = {'t', 'd', 'v', (char)('0' + index)};
    DWORD n = size < 4 ? size : 4;
    memcpy(buf, text, n);
    *read = n;
    return TRUE;
  }
  DWORD index;
};

PlStreamDriver* Make(const wchar_t*, DWORD index, DWORD) { return new TestDriver(index); }

const bool g_installed = (pl_register_driver_dll(L"\\Windows\\CoreTestDriver.dll", Make), true);

}  // namespace
