// Libraries: CE names to the project's shared objects, procedures by wide
// name, reference counts, and the program's own CE path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pl_platform.h"
#include "windows.h"

// Checks library loading by comparing module handles, calling exported functions through the
// returned pointers and reading the last error straight after a failed call. The tests run in one
// process and share its table of loaded libraries, so loads and frees must balance: the driver
// test ends by expecting CoreTestPlugin.dll to be absent, which a reference left over from an
// earlier test would break.
TEST(Modules, CeNamesAndPathsLoadTheSharedObject) {
  HMODULE a = LoadLibrary(L"CoreTestPlugin.dll");
  ASSERT_NE(a, nullptr) << GetLastError();
  HMODULE b = LoadLibrary(L"\\ResidentFlash\\Korvex\\coretestplugin.DLL");
  EXPECT_EQ(a, b);  // one module, counted twice
  auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(a, L"PluginAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  auto counter = reinterpret_cast<int (*)()>(GetProcAddress(b, L"PluginCounter"));
  EXPECT_EQ(counter(), 1);
  // The lookup takes no reference, so the two FreeLibrary calls below use up the count and a third
  // one fails.
  EXPECT_EQ(GetModuleHandle(L"CORETESTPLUGIN.DLL"), a);
  wchar_t path[MAX_PATH];
  EXPECT_GT(GetModuleFileName(a, path, MAX_PATH), 0u);
  // The path keeps the spelling of the first load and names \Windows, although the second load
  // gave another folder.
  EXPECT_STREQ(path, L"\\Windows\\CoreTestPlugin.dll");
  EXPECT_TRUE(FreeLibrary(a));
  // Still loaded by the second reference: its state is kept.
  EXPECT_EQ(counter(), 2);
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_FALSE(FreeLibrary(b));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(Modules, MissingLibrariesAndProcedures) {
  EXPECT_EQ(LoadLibrary(L"NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibrary(nullptr), nullptr);
  // This load takes a reference of its own, which one of the two FreeLibrary calls at the end
  // gives back.
  EXPECT_EQ(LoadLibrary(L"..\\..\\etc\\CoreTestPlugin.dll") != nullptr, true);  // only the base name counts
  HMODULE m = LoadLibrary(L"CoreTestPlugin.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, L"NotThere"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  // An ordinal is a small number in place of a pointer, so it must be refused without being read
  // as a string.
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCE(3)), nullptr);
  EXPECT_EQ(GetProcAddress(m, nullptr), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, L"PluginAdd"), nullptr);
  EXPECT_NE(GetProcAddressA(m, "PluginAdd"), nullptr);
  FreeLibrary(m);
  FreeLibrary(m);
}

TEST(Modules, ProgramPathComesFromTheStarter) {
  setenv("TERMINAL_EXE_PATH", "\\ResidentFlash\\Programs\\Launcher.exe", 1);
  wchar_t path[MAX_PATH];
  // The length leaves out the terminator: 14 + 9 + 13 characters for the three path parts.
  EXPECT_EQ(GetModuleFileName(nullptr, path, MAX_PATH), 36u);
  EXPECT_STREQ(path, L"\\ResidentFlash\\Programs\\Launcher.exe");
  wchar_t small[8];
  // A short buffer gets 7 characters and a terminator, and the result is the buffer size, not the
  // length needed.
  EXPECT_EQ(GetModuleFileName(nullptr, small, 8), 8u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(small, L"\\Reside");
  unsetenv("TERMINAL_EXE_PATH");
  EXPECT_GT(GetModuleFileName(GetModuleHandle(nullptr), path, MAX_PATH), 0u);
  EXPECT_STREQ(path, L"\\Windows\\core_module_test.exe");
}

TEST(Modules, RegisterDeviceLoadsTheDriverLibraryWhileRegistered) {
  const wchar_t* dll = L"\\Windows\\CoreTestDriver.dll";
  for (int round = 0; round < 2; round++) {  // a second load installs the factory again
    ASSERT_EQ(GetModuleHandle(L"CoreTestDriver.dll"), nullptr);
    HANDLE reg = RegisterDevice(L"TDV", 4, dll, 0);
    ASSERT_NE(reg, nullptr) << GetLastError();
    EXPECT_NE(GetModuleHandle(L"CoreTestDriver.dll"), nullptr);
    HANDLE h = CreateFile(L"TDV4:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "tdv4");
    CloseHandle(h);
    // Deregistering also unloads the library whose code served the open file, so that handle is
    // closed first.
    EXPECT_TRUE(DeregisterDevice(reg));
    EXPECT_EQ(GetModuleHandle(L"CoreTestDriver.dll"), nullptr);
    EXPECT_EQ(CreateFile(L"TDV4:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  }
  // A library that installs no factory is not kept loaded.
  EXPECT_EQ(RegisterDevice(L"TDV", 5, L"CoreTestPlugin.dll", 0), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetModuleHandle(L"CoreTestPlugin.dll"), nullptr);
}
