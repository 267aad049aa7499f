// Window surfaces are memory of their own, not files of the device: a
// program starts and shows its window on a full card, and a window whose
// surface memory cannot be had is refused with an error the program sees.
#include <gtest/gtest.h>

#include <png.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "windows.h"

namespace {

const wchar_t* kPeerPath = L"\\ResidentFlash\\Programs\\Peer.exe";

// The screen as 0xRRGGBB pixels, from a screenshot (empty when none).
std::vector<uint32_t> screen_pixels() {
  std::string path = pl_run_dir() + "/screen.png";
  if (!pl_ws_screenshot(path.c_str())) return {};
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  img.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> px(img.width * img.height);
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
  for (auto& p : px) p &= 0xFFFFFF;
  return px;
}

// Writes a file until the file system has no block left; its size.
long long fill_file_system(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  std::vector<char> chunk(64 * 1024, 'x');
  long long total = 0;
  std::setvbuf(f, nullptr, _IONBF, 0);
  for (size_t n = chunk.size(); n > 0; n /= 2)
    while (std::fwrite(chunk.data(), 1, n, f) == n) total += static_cast<long long>(n);
  std::fclose(f);
  return total;
}

// The device root becomes a small file system of its own, seen only by this
// process and the programs it starts. False when this machine does not let
// the test make one.
bool small_root_file_system(std::string* why) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("no mount namespace here: ") + std::strerror(errno);
    return false;
  }
  mkdir(pl_root_dir().c_str(), 0755);
  if (mount("tmpfs", pl_root_dir().c_str(), "tmpfs", 0, "size=8m") != 0) {
    *why = std::string("cannot mount a small file system: ") + std::strerror(errno);
    return false;
  }
  return true;
}

TEST(FullCard, AProgramStartsAndShowsItsWindow) {
  std::string why;
  if (!small_root_file_system(&why)) GTEST_SKIP() << why;
  std::string host;
  ASSERT_TRUE(pl_map_path(kPeerPath, &host));
  std::string cmd = "mkdir -p '" + host.substr(0, host.rfind('/')) + "' '" + pl_root_dir() + "/config'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ofstream(host) << "MZ";
  std::ofstream(pl_root_dir() + "/config/programs") << "\\ResidentFlash\\Programs\\Peer.exe = window_peer\n";
  std::ofstream(pl_fs_dir() + "/kept.txt") << "stored before the card filled";
  // The server and the shared records exist before the card fills, as on a
  // device that filled while running.
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = L"HOST";
  RegisterClass(&wc);
  HWND hostWin = CreateWindow(L"HOST", L"Host", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hostWin);
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"PeerReady");
  ASSERT_TRUE(ready);
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD before = 7, after = 8;
  ASSERT_EQ(RegSetValueEx(key, L"Kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before), sizeof before),
            ERROR_SUCCESS);

  std::string filler = pl_fs_dir() + "/filler";
  ASSERT_GT(fill_file_system(filler), 0);
  struct statvfs vs;
  ASSERT_EQ(statvfs(pl_root_dir().c_str(), &vs), 0);
  ASSERT_EQ(vs.f_bavail, 0u) << "the card is full";
  // A change that finds no room fails and leaves the stored registry whole.
  EXPECT_NE(RegSetValueEx(key, L"Kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&after), sizeof after),
            ERROR_SUCCESS);

  SHELLEXECUTEINFO sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  sei.lpFile = kPeerPath;
  sei.lpParameters = L"serve";
  sei.nShow = SW_SHOW;
  ASSERT_TRUE(ShellExecuteEx(&sei));
  HANDLE both[2] = {ready, sei.hProcess};
  DWORD which = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  DWORD code = 0;
  if (which != WAIT_OBJECT_0) GetExitCodeProcess(sei.hProcess, &code);
  ASSERT_EQ(which, WAIT_OBJECT_0) << "the program ended with " << code << " before its window showed";
  HWND peer = FindWindow(L"PEER", L"Peer");
  ASSERT_TRUE(peer);

  // Room for the screenshot: the peer's window (200 x 100 at 0, 0, white)
  // is on the screen, the rest is black.
  std::remove(filler.c_str());
  std::vector<uint32_t> px = screen_pixels();
  ASSERT_EQ(px.size(), 800u * 480u);
  EXPECT_EQ(px[50 * 800 + 100], 0xFFFFFFu);
  EXPECT_EQ(px[300 * 800 + 400], 0u);
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueEx(key, L"Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, before);
  RegCloseKey(key);
  std::ifstream kept(pl_fs_dir() + "/kept.txt");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "stored before the card filled");

  TerminateProcess(sei.hProcess, 1);
  WaitForSingleObject(sei.hProcess, INFINITE);
  CloseHandle(sei.hProcess);
  CloseHandle(ready);
  DestroyWindow(hostWin);
}

// Surface memory is limited here through the largest file this process may
// make: a memfd counts as one.
TEST(WindowSurface, NoMemoryForItFailsCreationWithAnError) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = L"BIG";
  RegisterClass(&wc);
  HWND first = CreateWindow(L"BIG", L"First", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(first);

  signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 512 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SetLastError(0);
  HWND big = CreateWindow(L"BIG", L"Big", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
  DWORD error = GetLastError();
  HWND fits = CreateWindow(L"BIG", L"Fits", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  // Growing a window past the limit keeps it at its old surface, alive.
  BOOL grown = SetWindowPos(first, nullptr, 0, 0, 800, 480, SWP_NOZORDER);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, SIG_DFL);

  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(FindWindow(L"BIG", L"Big"), nullptr) << "the refused window is left in the server";
  EXPECT_TRUE(fits);
  EXPECT_TRUE(grown);
  EXPECT_TRUE(IsWindow(first));
  std::vector<uint32_t> px = screen_pixels();
  ASSERT_EQ(px.size(), 800u * 480u);
  EXPECT_EQ(px[10 * 800 + 10], 0xFFFFFFu);

  HWND later = CreateWindow(L"BIG", L"Later", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(later);
  DestroyWindow(later);
  DestroyWindow(fits);
  DestroyWindow(first);
}

}  // namespace
