// The driver library loaded as the player's platform would load it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <windows.h>
#include <pl_platform.h>

#include "shared/nx3420_ioctl.h"

namespace {

TEST(SimTunerModule, LoadingTheLibraryRegistersTheTuner) {
  std::filesystem::create_directories(pl_root_dir() + "/config");
  // Written before the load, because the library's static initializer reads the scenario; the
  // temporary stream closes the file at the end of this statement.
  std::ofstream(pl_root_dir() + "/config/tuner.scenario") << "tuners 2\n";
  HMODULE m = LoadLibrary(NX_DRIVER_DLL);
  ASSERT_NE(m, nullptr);
  HANDLE reg = RegisterDevice(L"NXI", 1, NX_DRIVER_DLL, 0);
  ASSERT_NE(reg, nullptr);
  HANDLE h = CreateFile(NX_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int32_t in = 1, count = 0;
  DWORD n = 0;
  EXPECT_TRUE(DeviceIoControl(h, IOCTL_NX_GET_INFO, &in, sizeof(in), &count, sizeof(count), &n, nullptr));
  // A SimTuner starts with tuners_ at 1, so 2 shows that the scenario's statement reached the
  // driver opened by name.
  EXPECT_EQ(count, 2);
  CloseHandle(h);
  DeregisterDevice(reg);
}

}  // namespace
