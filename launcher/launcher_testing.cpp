/*
 * Builds a make-believe device for tests of the Launcher and records what the program asks of the
 * platform. MakeDevice wipes the test file system and writes pictures, ini files, the volume key
 * and the state file; LoadSettings is a separate call that must come after it, since it reads that
 * folder. RecordingSystem turns actions such as posts, launches and sleeps into text lines in a
 * log guarded by a mutex, while its queries answer from public maps and sets and leave no line.
 * Canvas gives drawing code a bitmap whose pixels can be read back.
 */
#include "launcher_testing.h"

#include <cstring>
#include <cwctype>

#include "launcher_messages.h"
#include "shared/registry_keys.h"
#include "tree_testing.h"

namespace launchertest {

// Setting a level succeeds but is not stored, so a later read still gives readByte. A read needs
// an output buffer of at least one byte; any other code, or a missing buffer, fails with
// ERROR_INVALID_PARAMETER.
BOOL FakeBacklight::IoControl(void*, DWORD code, LPVOID in, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (code == IOCTL_BKL_SET_LEVEL) return TRUE;
  if (code == IOCTL_BKL_GET_LEVEL && out && outSize >= 1) {
    *(BYTE*)out = readByte;
    if (returned) *returned = 1;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

std::string Narrow(const std::wstring& s) {
  // With length -1 the count includes the terminating zero: "AB" gives n = 3 and a string of 2.
  // The second call writes all 3 bytes, the last one landing on the string's own terminator. Empty
  // input gives n = 1 and a failed conversion n = 0; both return an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

// Appends the low bytes of v, lowest first, as the BMP header needs: 54 in 4 bytes becomes 36 00
// 00 00 in hex.
void PutLe(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) s += (char)((v >> (8 * i)) & 0xFF);
}

std::string Bmp(int w, int h, COLORREF left, COLORREF right) {
  // BMP rows are padded to a multiple of 4 bytes: 65 pixels take 195 bytes, and (195 + 3) & ~3
  // gives 196.
  int row = (w * 3 + 3) & ~3;
  std::string s = "BM";
  PutLe(s, 54 + row * h, 4);
  PutLe(s, 0, 4);
  // Pixels start at byte 54, after the 14-byte file header and the 40-byte info header, so every
  // field written here must keep its size and order.
  PutLe(s, 54, 4);
  PutLe(s, 40, 4);
  PutLe(s, w, 4);
  // A positive height means the bottom row comes first; as all rows are the same, the order of the
  // loop does not matter.
  PutLe(s, h, 4);
  PutLe(s, 1, 2);
  PutLe(s, 24, 2);
  PutLe(s, 0, 4);
  PutLe(s, row * h, 4);
  PutLe(s, 2835, 4);
  PutLe(s, 2835, 4);
  PutLe(s, 0, 4);
  PutLe(s, 0, 4);
  for (int y = 0; y < h; y++) {
    std::string line;
    for (int x = 0; x < w; x++) {
      // With an odd width the right side gets the extra pixel: of 65, x 0 to 31 are left and 32 to
      // 64 are right.
      COLORREF c = x < w / 2 ? left : right;
      // 24-bit BMP pixels are stored blue, green, red.
      line += (char)GetBValue(c);
      line += (char)GetGValue(c);
      line += (char)GetRValue(c);
    }
    line.resize(row, '\0');
    s += line;
  }
  return s;
}

// Takes nested vectors rather than maps, so sections and keys are written in the order given, and
// duplicates are kept.
std::string Ini(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& secs) {
  std::string s;
  for (auto& [name, keys] : secs) {
    s += "[" + name + "]\r\n";
    for (auto& [k, v] : keys) s += k + "=" + v + "\r\n";
  }
  return s;
}

// Widens byte by byte, which is right for ASCII only; a UTF-8 path with other characters would
// come out as a different name.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

void WriteBmp(const std::wstring& path, int w, int h, COLORREF colour) { WriteSplitBmp(path, w, h, colour, colour); }

void WriteSplitBmp(const std::wstring& path, int w, int h, COLORREF left, COLORREF right) {
  testtree::WriteText(path, Bmp(w, h, left, right));
}

// Gives each antenna picture its own green share, so a test can tell from one pixel which was
// drawn: level 3 is RGB(200, 60, 0).
COLORREF AntennaColour(int level) { return RGB(200, 20 * level, 0); }

// The volume is used as an index into kVolumeSteps and must be a valid one. The wipe comes first,
// so nothing written by an earlier test remains.
void MakeDevice(const std::vector<Entry>& entries, int volume) {
  testtree::WipeFileSystem();
  std::wstring img = std::wstring(kSkin) + LAUNCHER_IMG;
  WriteBmp(img + L"launcher_bg.bmp", 800, 480, kBackgroundColour);
  WriteBmp(img + L"navi_logo.bmp", 250, 100, kLogoColour);
  for (int n = 0; n < 7; n++) WriteBmp(img + L"antenna_lv" + std::to_wstring(n) + L".bmp", 65, 30, AntennaColour(n));
  WriteBmp(img + L"launcher_vol.bmp", 114, 49, kVolumeColour);
  WriteBmp(img + L"launcher_vol_mute.bmp", 114, 49, kMuteColour);
  WriteBmp(img + L"popup_bg.bmp", 678, 356, kPopupColour);
  WriteBmp(img + L"popup_icon.bmp", 114, 145, RGB(255, 255, 0));
  WriteBmp(img + L"popup_ok_nor.bmp", 174, 75, RGB(0, 0, 255));
  WriteBmp(img + L"popup_ok_sel.bmp", 174, 75, RGB(0, 255, 255));
  WriteBmp(img + L"popup_no_nor.bmp", 174, 75, RGB(255, 0, 255));
  WriteBmp(img + L"popup_no_sel.bmp", 174, 75, RGB(255, 128, 0));
  WriteBmp(img + L"VolumeBar_BG.bmp", 312, 50, kBarColour);
  WriteBmp(img + L"vol_gage_11.bmp", 22, 42, kSegmentColour);

  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> secs;
  for (size_t i = 0; i < entries.size(); i++) {
    const Entry& e = entries[i];
    // Sections are named by position, "0", "1" and so on, so the order of entries decides their
    // numbers.
    secs.push_back({std::to_string(i),
                    {{"x", std::to_string(e.x)},
                     {"y", std::to_string(e.y)},
                     {"w", std::to_string(e.w)},
                     {"h", std::to_string(e.h)},
                     {"title", e.title},
                     {"respath1", e.respath1},
                     {"respath2", e.respath2},
                     {"respath3", e.respath3},
                     {"exepath", e.exepath},
                     {"exetitle", e.exetitle},
                     {"action", e.action},
                     {"enable", std::to_string(e.enable)},
                     {"message", std::to_string(e.message)},
                     {"wparam", std::to_string(e.wparam)},
                     {"lparam", std::to_string(e.lparam)},
                     {"error", e.error}}});
    // Puts a stub file at the program's path so that it exists; a path of five characters or fewer
    // gets none.
    if (e.exepath.size() > 5) testtree::WriteText(Wide(e.exepath), "MZ");
  }
  std::wstring folder = kProgramFolder;
  testtree::WriteText(folder + L"\\launcher.dat", Ini(secs));
  testtree::WriteText(
      folder + L"\\config.ini",
      Ini({{"path", {{"nandflash", Narrow(kSkin)}}},
           {"run",
            {{"tambor", "\\ResidentFlash\\Tambor\\Tambor.exe"}, {"wendix", "\\ResidentFlash\\Zorkel\\Zorkel.exe"}}},
           {"setting", {{"path", Narrow(kStateFile)}}}}));
  HKEY key = nullptr;
  DWORD disp = 0;
  RegCreateKeyEx(HKEY_CURRENT_USER, regkeys::kVolumeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disp);
  // The key holds the volume in two forms: the step value from the table under kVolume, and the
  // plain level under kBakVol.
  DWORD value = kVolumeSteps[volume];
  RegSetValueEx(key, regkeys::kVolume, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
  DWORD backup = (DWORD)volume;
  RegSetValueEx(key, regkeys::kBakVol, 0, REG_DWORD, (const BYTE*)&backup, sizeof(backup));
  RegCloseKey(key);
  // The state file restores the volume at load: make it say the same level.
  std::string state(9, '\0');
  state[1] = (char)volume;
  state[5] = 4;
  testtree::WriteText(kStateFile, state);
}

CLauncherSettings* LoadSettings(HWND hwnd, FakeVolume* volume) {
  // The old object goes first so that no value of an earlier test survives. The volume device is
  // set before the load, because loading restores the volume; the pointer must stay valid while
  // the settings use it.
  CLauncherSettings::DestroyInstance();
  CLauncherSettings* s = CLauncherSettings::GetInstance();
  s->SetVolumeOut(volume);
  s->LoadFrom(hwnd, nullptr, kProgramFolder);
  return s;
}

Canvas::Canvas(int w, int h) : m_w(w), m_h(h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  // A negative height makes row 0 the top row, which lets At use y * m_w + x. At 32 bits a pixel
  // the rows need no padding.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  m_bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  m_bits = static_cast<uint32_t*>(bits);
  m_dc = CreateCompatibleDC(nullptr);
  m_old = SelectObject(m_dc, m_bmp);
}

Canvas::~Canvas() {
  // The bitmap is selected out first, since GDI does not delete a bitmap that is still selected
  // into a DC.
  SelectObject(m_dc, m_old);
  DeleteDC(m_dc);
  DeleteObject(m_bmp);
}

COLORREF Canvas::At(int x, int y) const {
  // x and y must lie inside the canvas. The pixel holds red in bits 16 to 23, while COLORREF keeps
  // red lowest, so the bytes are taken apart: 0x00C83C00 becomes RGB(200, 60, 0).
  uint32_t p = m_bits[y * m_w + x];
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// ---- RecordingSystem ----------------------------------------------------------

HWND RecordingSystem::Add(const std::wstring& name) {
  // The number comes from the map size before the insertion: the first window gets 2000, the
  // second 2001, both apart from main's 1000.
  HWND h = (HWND)(intptr_t)(2000 + windows.size());
  windows[name] = h;
  return h;
}

void RecordingSystem::Add(const std::string& line) {
  std::lock_guard<std::mutex> g(m_lock);
  m_log.push_back(line);
}

// Returns a copy made under the lock, so a test can walk it while another thread still adds lines.
std::vector<std::string> RecordingSystem::Log() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_log;
}

void RecordingSystem::Clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_log.clear();
}

std::vector<std::string> RecordingSystem::Matching(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : Log())
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// An unknown handle is printed as "?" and its number, so a null handle reads "?0" in the log.
std::string RecordingSystem::Name(HWND h) {
  if (h == main) return "main";
  for (auto& [name, handle] : windows)
    if (handle == h) return Narrow(name);
  return std::string("?").append(std::to_string((intptr_t)h));
}

HWND RecordingSystem::FindWindow(const wchar_t* className, const wchar_t* title) {
  // A window of the navigation program is found by class and title; the
  // map names it by title.
  const wchar_t* name = title ? title : className;
  if (!name) return nullptr;
  auto it = windows.find(name);
  return it == windows.end() ? nullptr : it->second;
}

// A post to main of message 16 with zero parameters reads "post main 16 0 0".
static std::string Fmt(const char* what, const std::string& to, UINT m, WPARAM w, LPARAM l) {
  return std::string(what) + " " + to + " " + std::to_string(m) + " " + std::to_string((long long)w) + " " +
         std::to_string((long long)l);
}

BOOL RecordingSystem::PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
  Add(Fmt("post", Name(h), m, w, l));
  return TRUE;
}

LRESULT RecordingSystem::SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COPYDATA) {
    auto* cds = (const COPYDATASTRUCT*)l;
    // The payload is copied as text during the call, because the sender's buffer need not outlive
    // it; cbData bytes are taken, with no terminator expected.
    Add("copy " + Name(h) + " " + std::to_string(cds->dwData) + " " +
        std::string((const char*)cds->lpData, cds->cbData));
    return 1;
  }
  if (m == WM_SCREEN_CMD && w == SCR_POPUP_TEXT) {
    // Logs the text instead of its address, which would differ from run to run. The numbers 2028
    // and 7 are literals in the line and do not follow a change of the constants.
    Add("send " + Name(h) + " 2028 7 " + Narrow((const wchar_t*)l));
    return 1;
  }
  Add(Fmt("send", Name(h), m, w, l));
  return 1;
}

BOOL RecordingSystem::SendNotifyMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
  Add(Fmt("notify", Name(h), m, w, l));
  return TRUE;
}

LRESULT RecordingSystem::SendMessageTimeout(HWND h, UINT m, WPARAM w, LPARAM l, UINT flags, UINT ms) {
  if (m == WM_COPYDATA) {
    auto* cds = (const COPYDATASTRUCT*)l;
    std::string data;
    // Only a 4-byte payload is shown as a number; others leave just their size. With dwData 5,
    // value 7 and 100 ms the line is "copy main 5 4 7 timeout 100".
    if (cds->cbData == 4) {
      int32_t v;
      memcpy(&v, cds->lpData, 4);
      data = std::to_string(v);
    }
    Add("copy " + Name(h) + " " + std::to_string(cds->dwData) + " " + std::to_string(cds->cbData) +
        (data.empty() ? "" : " " + data) + " timeout " + std::to_string(ms));
    return 1;
  }
  Add(Fmt("sendtimeout", Name(h), m, w, l));
  return 1;
}

BOOL RecordingSystem::ShowWindow(HWND h, int cmd) {
  Add("show " + Name(h) + " " + std::to_string(cmd));
  return TRUE;
}

BOOL RecordingSystem::SetForegroundWindow(HWND h) {
  Add("foreground " + Name(h));
  return TRUE;
}

BOOL RecordingSystem::SetWindowPos(HWND h, HWND after, int, int, int, int, UINT flags) {
  // Position and size are left out of the line, so a test can check only the order and the flags.
  Add("pos " + Name(h) + " " + std::to_string((intptr_t)after) + " " + std::to_string(flags));
  return TRUE;
}

BOOL RecordingSystem::GetClientRect(HWND h, RECT* rc) {
  // A window without an entry in clientRects has the full 800 x 480 screen.
  auto it = clientRects.find(h);
  *rc = it == clientRects.end() ? RECT{0, 0, 800, 480} : it->second;
  return TRUE;
}

BOOL RecordingSystem::ShellExecuteEx(SHELLEXECUTEINFO* info) {
  // The line is added before the result is known, so failed launches appear in the log too.
  Add("launch " + Narrow(info->lpFile ? info->lpFile : L"") + " [" +
      Narrow(info->lpParameters ? info->lpParameters : L"") + "]");
  // Nothing to start is a failed start, as with the shell.
  return launchFails || !info->lpFile || !*info->lpFile ? FALSE : TRUE;
}

BOOL RecordingSystem::IsProcessRunning(const wchar_t* name) {
  std::wstring n = name;
  // Only the asked name is lowered, so the names a test puts into running must already be lower
  // case.
  for (wchar_t& c : n) c = (wchar_t)towlower(c);
  return running.count(n) ? TRUE : FALSE;
}

BOOL RecordingSystem::FileExists(const wchar_t* path) { return files.count(path) ? TRUE : FALSE; }

int RecordingSystem::MessageBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
  Add("msgbox " + Narrow(text));
  return messageBoxAnswer;
}

// Returns at once, so waits in the tested code cost no time but still show in the log.
void RecordingSystem::Sleep(DWORD ms) { Add("sleep " + std::to_string(ms)); }

}  // namespace launchertest
