// The "COM" group on a pty standing in for a serial port: open and close,
// what each read shows, the capture file compared byte for byte, and the
// navigation program's GPS port by message or by its registry value.
#include <sys/stat.h>

#include "../../platform/devices/pty_testing.h"
#include "quaddle_testing.h"
#include "shared/messages.h"
#include "shared/window_names.h"

namespace {

using qtest::ReadHost;

class QuaddleCom : public qtest::DialogTest {
 protected:
  void SetUp() override {
    qtest::DialogTest::SetUp();
    mkdir((pl_root_dir() + "/config").c_str(), 0755);
    std::ofstream(pl_root_dir() + "/config/serial") << "COM5: " << pty_.path << "\n";
    CreateDirectory(L"\\SDMMC", nullptr);
    for (const std::wstring& f : Captures()) DeleteFile((L"\\SDMMC\\" + f).c_str());
    HKEY key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zul\\Vemo", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegDeleteValue(key, L"GPS_PORT_TYPE");
      RegCloseKey(key);
    }
    pl_msgbox_set_auto_answer(IDOK);
  }
  // The capture files on the card.
  std::vector<std::wstring> Captures() {
    std::vector<std::wstring> found;
    WIN32_FIND_DATA fd;
    HANDLE f = FindFirstFile(L"\\SDMMC\\*.txt", &fd);
    if (f == INVALID_HANDLE_VALUE) return found;
    do found.push_back(fd.cFileName);
    while (FindNextFile(f, &fd));
    FindClose(f);
    return found;
  }
  TestPty pty_;
};

TEST_F(QuaddleCom, OpenShowsEachReadAndCapturesItsBytes) {
  Open();
  Select(IDC_COM_PORT, 5);
  Select(IDC_COM_SPEED, 0);
  Press(IDC_COM_CLOSE);
  EXPECT_EQ(Text(IDC_COM_STATUS), L"Port Closed!");  // nothing was open
  Press(IDC_COM_OPEN);
  ASSERT_EQ(Text(IDC_COM_STATUS), L"Port Open!");
  Press(IDC_COM_OPEN);
  EXPECT_EQ(Text(IDC_COM_STATUS), L"Already Opened!");

  // A longer line, then five bytes: the box shows only the last read.
  ASSERT_TRUE(pty_.Send("a longer line of text\r\n"));
  ASSERT_TRUE(WaitText(IDC_COM_RX, L"a longer line of text\r\n"));
  ASSERT_TRUE(pty_.Send("hello"));
  ASSERT_TRUE(WaitText(IDC_COM_RX, L"hello"));

  Press(IDC_COM_CAPTURE);
  EXPECT_EQ(Text(IDC_COM_CAPTURE), L"로그 수집 종료");
  std::vector<std::wstring> files = Captures();
  ASSERT_EQ(files.size(), 1u);
  // Month, day, hour, minute and second of its creation.
  EXPECT_EQ(files[0].size(), std::wstring(L"12-17-09-41-05.txt").size());
  std::string sent;
  for (int i = 0; i < 256; ++i) sent += static_cast<char>(i);
  sent += "\r\nNMEA $GPRMC,,V*00\r\n";
  ASSERT_TRUE(pty_.Send(sent));
  std::string host = pl_fs_dir() + "/SDMMC/" + CString(files[0].c_str()).ToAnsi();
  EXPECT_TRUE(cltest::PumpUntil([&] { return ReadHost(host).size() >= sent.size(); }, 10000));
  Press(IDC_COM_CAPTURE);
  EXPECT_EQ(Text(IDC_COM_CAPTURE), L"로그 수집 시작");
  ASSERT_TRUE(pty_.Send("after"));
  ASSERT_TRUE(WaitText(IDC_COM_RX, L"after"));
  EXPECT_EQ(ReadHost(host), sent);

  Press(IDC_COM_CLOSE);
  EXPECT_EQ(Text(IDC_COM_STATUS), L"Port Closed!");
  Press(IDC_COM_OPEN);  // open again after a close
  EXPECT_EQ(Text(IDC_COM_STATUS), L"Port Open!");
}

TEST_F(QuaddleCom, MissingPortAndCaptureFileFailures) {
  Open();
  Select(IDC_COM_PORT, 8);
  Press(IDC_COM_OPEN);
  EXPECT_EQ(Text(IDC_COM_STATUS), L"Invalid Handle!");
  Press(IDC_COM_CLOSE);
  EXPECT_EQ(Text(IDC_COM_STATUS), L"Port Closed!");

  // No card: the box says so, capturing stays switched on without a file.
  RemoveDirectory(L"\\SDMMC");
  Press(IDC_COM_CAPTURE);
  EXPECT_EQ(Text(IDC_COM_CAPTURE), L"로그 수집 종료");
  Press(IDC_COM_CAPTURE);
  EXPECT_EQ(Text(IDC_COM_CAPTURE), L"로그 수집 시작");
}

// A navigation window that records the GPS port message.
std::vector<std::pair<WPARAM, LPARAM>> g_navNotes;
LRESULT CALLBACK NavProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == msg::kAppNotify) g_navNotes.emplace_back(w, l);
  return DefWindowProc(h, m, w, l);
}

DWORD NavGpsValue(bool* exists) {
  HKEY key;
  DWORD v = 0, size = sizeof v, type = 0;
  *exists = RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zul\\Vemo", 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (!*exists) return 0;
  *exists = RegQueryValueEx(key, L"GPS_PORT_TYPE", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return v;
}

TEST_F(QuaddleCom, NavigationGpsPort) {
  Open();
  // No navigation window and no value: nothing is written.
  Press(IDC_NAV_GPS_APPLY);
  EXPECT_EQ(Text(IDC_COM_STATUS), L"Change Failed!");
  bool exists;
  NavGpsValue(&exists);
  EXPECT_FALSE(exists);

  HKEY key;
  DWORD old = 1;
  ASSERT_EQ(
      RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zul\\Vemo", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegSetValueEx(key, L"GPS_PORT_TYPE", 0, REG_DWORD, reinterpret_cast<BYTE*>(&old), sizeof old);
  RegCloseKey(key);
  Press(IDC_NAV_GPS_APPLY);
  EXPECT_EQ(Text(IDC_COM_STATUS), L"Change Success!");
  EXPECT_EQ(NavGpsValue(&exists), 3u);  // "COM3" is selected at start

  // With the navigation window running, it is told instead.
  WNDCLASS wc{};
  wc.lpfnWndProc = NavProc;
  wc.lpszClassName = names::kNaviClass;
  RegisterClass(&wc);
  HWND nav =
      CreateWindow(names::kNaviClass, names::kNaviTitle, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(nav);
  Select(IDC_NAV_GPS_PORT, 7);
  SetText(IDC_COM_STATUS, L"");
  Press(IDC_NAV_GPS_APPLY);
  EXPECT_EQ(Text(IDC_COM_STATUS), L"Change Success!");
  ASSERT_EQ(g_navNotes.size(), 1u);
  EXPECT_EQ(g_navNotes[0].first, msg::kNoteGpsPort);
  EXPECT_EQ(g_navNotes[0].second, (7 << 24) | 9600);
  EXPECT_EQ(NavGpsValue(&exists), 3u);
  DestroyWindow(nav);
}

}  // namespace
