// Display settings: overlay key colour and the font table, read once from
// config/display.ini under the device root.
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "gdi_font.h"
#include "pl_display.h"
#include "pl_platform.h"

namespace {

// Keeps the overlay key colour and the table from Windows face names to installed families behind
// one lock. Nothing is read at start: the getters and setters take the lock and call loadLocked,
// which puts in the built-in defaults and then lays the file's lines over them. pl_display_reload
// only marks the settings as unread, so the next call reads the file again. The font code reaches
// the table through mapFace.
struct Settings {
  std::mutex lock;
  bool loaded = false;
  uint32_t key = 0x090909;
  std::map<std::wstring, std::string> fonts;
};

Settings& settings() {
  static Settings* s = new Settings;
  return *s;
}

std::wstring widen(const std::string& utf8) {
  std::wstring out;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = utf8[i];
    uint32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      cp = c & 0x07;
      extra = 3;
    }
    i++;
    // Each further byte adds six bits: EB AA A8 starts as 0xB and ends as 0xBAA8. The size test
    // stops the loop when the text ends inside a character.
    for (int k = 0; k < extra && i < utf8.size(); k++, i++) cp = (cp << 6) | (utf8[i] & 0x3F);
    out.push_back(static_cast<wchar_t>(cp));
  }
  return out;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  size_t b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

void loadLocked(Settings& s) {
  if (s.loaded) return;
  // Set before the file is opened, so a missing file leaves the defaults and is not tried again
  // until a reload.
  s.loaded = true;
  s.fonts[L"모리스_으뜸b"] = "NanumGothic";
  s.fonts[L"-윤고딕130"] = "NanumBarunGothic";
  std::ifstream in(pl_root_dir() + "/config/display.ini");
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (name == "overlay_key") {
      s.key = static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 16)) & 0xFFFFFF;
    } else if (name.rfind("font.", 0) == 0 && !value.empty()) {
      s.fonts[widen(name.substr(5))] = value;
    }
  }
}

}  // namespace

uint32_t pl_display_overlay_key() {
  Settings& s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  loadLocked(s);
  return s.key;
}

void pl_display_set_overlay_key(uint32_t key) {
  Settings& s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  // Load first, or the first later read would put the file's value over this one.
  loadLocked(s);
  s.key = key & 0xFFFFFF;
}

void pl_display_set_font(const wchar_t* face, const char* family) {
  Settings& s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  loadLocked(s);
  s.fonts[face] = family;
}

// Values given through the setters are dropped as well; the file is read on the next call, not
// here.
void pl_display_reload() {
  Settings& s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  s.loaded = false;
  s.key = 0x090909;
  s.fonts.clear();
}

namespace gdi {

std::string mapFace(const std::wstring& face) {
  Settings& s = settings();
  std::lock_guard<std::mutex> g(s.lock);
  loadLocked(s);
  auto it = s.fonts.find(face);
  if (it != s.fonts.end()) return it->second;
  return utf8(face);
}

}  // namespace gdi
