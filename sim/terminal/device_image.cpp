#include "device_image.h"
#include "image_versions.h"

#include <windows.h>

#include <sys/stat.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "pl_platform.h"
#include "skin.h"
#include "skin_browser.h"
#include "term_text.h"

namespace term {

const wchar_t* const kLauncherPath = L"\\ResidentFlash\\Programs\\Launcher.exe";
const wchar_t* const kAgentPath = L"\\ResidentFlash\\Programs\\Agent.exe";
const wchar_t* const kShellPath = L"\\Windows\\explorer.exe";

namespace {

const wchar_t* const kProgramPath = L"\\ResidentFlash\\Programs";

const wchar_t* const kFolders[] = {
    L"\\ResidentFlash\\Programs\\Files",
    L"\\ResidentFlash\\Programs\\Media",
    L"\\ResidentFlash\\Programs\\Images\\dmb",
    L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img",
    L"\\ResidentFlash\\Tambor\\Launcher\\res\\Sound",
    L"\\ResidentFlash\\Flash Media",
    L"\\ResidentFlash\\Zorkel\\Config",
    L"\\ResidentFlash\\Zorkel\\Img",
    L"\\ResidentFlash\\Zorkel\\Map\\SDI",
    L"\\ResidentFlash\\Zorkel\\Route",
    L"\\ResidentFlash\\Zorkel\\User\\Capture",
    L"\\SDMMC\\Media",
    L"\\Wendix\\Zorkel",
    L"\\Temp",
    L"\\Windows",
};

bool make_ce_dirs(const std::wstring& ce) {
  for (size_t i = 1; i <= ce.size(); ++i) {
    if (i < ce.size() && ce[i] != L'\\') continue;
    std::wstring part = ce.substr(0, i);
    if (!CreateDirectory(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return true;
}

// Writes a file at a CE path (its folder made first).
bool write_ce(const std::wstring& ce, const std::string& bytes) {
  size_t slash = ce.rfind(L'\\');
  if (slash != std::wstring::npos && slash > 0 && !make_ce_dirs(ce.substr(0, slash))) return false;
  std::string host;
  if (!pl_map_path(ce.c_str(), &host)) return false;
  std::ofstream f(host, std::ios::binary | std::ios::trunc);
  f << bytes;
  return static_cast<bool>(f.flush());
}

bool write_host(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f.flush());
}

bool reg_sz(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  HKEY k;
  if (RegCreateKeyEx(root, key, 0, nullptr, 0, 0, nullptr, &k, nullptr) != ERROR_SUCCESS) return false;
  LONG r = RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

bool reg_dword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
  HKEY k;
  if (RegCreateKeyEx(root, key, 0, nullptr, 0, 0, nullptr, &k, nullptr) != ERROR_SUCCESS) return false;
  LONG r = RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

bool write_registry() {
  const wchar_t* korvex = L"SOFTWARE\\Korvex";
  return reg_sz(HKEY_LOCAL_MACHINE, korvex, L"Middleware", L"\\ResidentFlash\\Programs\\MiddleWare.dll") &&
         reg_sz(HKEY_LOCAL_MACHINE, korvex, L"ProgramPath", kProgramPath) &&
         // The media browser names its two roots by their folders: the card's
         // and the flash's are told apart by name.
         reg_sz(HKEY_LOCAL_MACHINE, korvex, L"MediaSD", L"\\SDMMC\\Media") &&
         reg_sz(HKEY_LOCAL_MACHINE, korvex, L"MediaMS", L"\\ResidentFlash\\Flash Media") &&
         reg_dword(HKEY_CURRENT_USER, L"ControlPanel\\Volume", L"Volume", 0xC8C8C8C8) &&  // level 8
         reg_dword(HKEY_CURRENT_USER, L"ControlPanel\\Volume", L"BakVol", 8) &&
         // The navigation program's own values that the service tools read.
         reg_sz(HKEY_LOCAL_MACHINE, L"Software\\Zorkel", L"DeviceName", L"VK-293") &&
         reg_sz(HKEY_LOCAL_MACHINE, L"Software\\Zorkel", L"User Dir", L"\\Residentflash\\Zorkel") &&
         reg_dword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zul\\Vemo", L"GPS_PORT_TYPE", 2);
}

// The Launcher's settings and its home-view entries, beside its program.
const char kConfigIni[] =
    "[path]\r\nnandflash=\\ResidentFlash\r\n\r\n"
    "[run]\r\ntambor=\\ResidentFlash\\Tambor\\Tambor.exe\r\nwendix=\\Wendix\\Zorkel\\Zorkel.exe\r\n"
    "vemo=\\SDMMC\\Krovast_Vemo\\Bin\\Vemo.exe\r\n\r\n"
    "[setting]\r\ncompany=0\r\nForeLauncher=0\r\nConfigMute=0\r\npath=\\ResidentFlash\\Programs\\launcher.sta\r\n";

std::string launcher_dat() {
  struct Entry {
    const char* title;
    const char* button;
    const char* exepath;
    const char* exetitle;
    // What the Launcher posts to the entry's window when it already runs.
    int message, wparam, lparam;
  };
  // The TV entry asks a running player for its normal view (the call
  // program's command 1, message 2155), which it takes from every other
  // view, the traffic-only one included: a tap on TV always shows the
  // picture.
  const Entry entries[] = {
      {"Wendix", "btn_navi", "\\Wendix\\Zorkel\\Zorkel.exe", "Zorkel", 0, 0, 0},
      {"callservice", "btn_call", "\\ResidentFlash\\Tambor\\Tambor.exe", "Tambor", 0, 0, 0},
      {"dmb", "btn_dmb", "\\ResidentFlash\\Programs\\Kestrine.exe", "KESTRINE", 2155, 1, 0},
      {"media", "btn_media", "\\ResidentFlash\\Programs\\Media\\Player.exe", "Player", 0, 0, 0},
      {"setup", "btn_setup", "\\ResidentFlash\\Programs\\Dorvane.exe", "Dorvane", 0, 0, 0},
  };
  std::string out;
  int i = 0;
  for (const Entry& e : entries) {
    std::string img = std::string("\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\") + e.button;
    char b[1024];
    std::snprintf(
        b, sizeof b,
        "[%d]\r\nx=%d\r\ny=170\r\nw=150\r\nh=150\r\ntitle=%s\r\nrespath1=%s_nor.bmp\r\nrespath2=%s_sel.bmp\r\n"
        "respath3=%s_dis.bmp\r\nexepath=%s\r\nexetitle=%s\r\naction=excute\r\nenable=1\r\n"
        "message=%d\r\nwparam=%d\r\nlparam=%d\r\nerror=\r\n\r\n",
        i, 25 + i * 155, e.title, img.c_str(), img.c_str(), img.c_str(), e.exepath, e.exetitle, e.message, e.wparam,
        e.lparam);
    out += b;
    ++i;
  }
  return out;
}

// An MP3 file of a few silent MPEG-1 layer III frames with an ID3v2.3 tag.
std::string sample_mp3(const std::string& title, const std::string& artist) {
  auto frame = [](const char* id, const std::string& text) {
    std::string body = std::string(1, '\0') + text;
    std::string f = id;
    uint32_t n = static_cast<uint32_t>(body.size());
    f += static_cast<char>(n >> 24);
    f += static_cast<char>(n >> 16);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n);
    f += std::string(2, '\0');
    return f + body;
  };
  std::string frames = frame("TIT2", title) + frame("TPE1", artist) + frame("TALB", "Terminal Samples");
  uint32_t n = static_cast<uint32_t>(frames.size());
  std::string tag = "ID3";
  tag += '\x03';
  tag += '\0';
  tag += '\0';
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((n >> shift) & 0x7F);
  std::string audio;
  for (int i = 0; i < 40; ++i) {  // 128 kbit/s, 44.1 kHz: 417-byte frames, about one second
    std::string fr(417, '\0');
    fr[0] = '\xFF';
    fr[1] = '\xFB';
    fr[2] = '\x90';
    fr[3] = '\x44';
    audio += fr;
  }
  return tag + frames + audio;
}

bool copy_host(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return write_host(to, all);
}

}  // namespace

const std::vector<ProgramFile>& image_programs() {
  static const std::vector<ProgramFile> programs = {
      // The project's programs (the platform's program map runs the built targets).
      {kLauncherPath, "Launcher"},
      {kAgentPath, "Agent"},
      {L"\\ResidentFlash\\Programs\\Kestrine.exe", "Kestrine"},
      {L"\\ResidentFlash\\Programs\\Lintor.exe", "Lintor"},
      {L"\\ResidentFlash\\Programs\\Gimblet.exe", "Gimblet"},
      {L"\\ResidentFlash\\Programs\\Dorvane.exe", "Dorvane"},
      {L"\\ResidentFlash\\Programs\\Files\\Pravik.exe", "Pravik"},
      {L"\\ResidentFlash\\Programs\\Files\\quaddle.exe", "Quaddle"},
      // Stand-ins of the platform's shell and the programs beside the system.
      {kShellPath, "terminal_standin"},
      {L"\\Windows\\REBOOT.EXE", "terminal_standin"},
      {L"\\ResidentFlash\\Programs\\Files\\regedit.exe", "terminal_standin"},
      {L"\\ResidentFlash\\Programs\\Files\\Fossick.exe", "terminal_standin"},
      {L"\\Wendix\\Zorkel\\Zorkel.exe", "terminal_standin"},
      {L"\\ResidentFlash\\Zorkel\\Zorkel.exe", "terminal_standin"},
      {L"\\SDMMC\\Zorkel\\Zorkel.exe", "terminal_standin"},
      {L"\\SDMMC\\Krovast_Vemo\\Bin\\Vemo.exe", "terminal_standin"},
      {L"\\ResidentFlash\\Tambor\\Tambor.exe", "terminal_standin"},
      {L"\\ResidentFlash\\Tambor\\Belvast.exe", "terminal_standin"},
      {L"\\ResidentFlash\\Programs\\Trellin.exe", "terminal_standin"},
      {L"\\SDMMC\\Yarrick.exe", "terminal_standin"},
      {L"\\ResidentFlash\\Programs\\Media\\Player.exe", "media_player_standin"},
  };
  return programs;
}

// A project program that is not built yet runs the stand-in, which shows a
// labelled window and logs what it is sent, so the programs that start it
// can be tried before it exists.
std::string image_program_map() {
  const char* bin = std::getenv("TERMINAL_BIN");
  std::string binDir = bin ? bin : ".";
  std::string map = "# CE path = host program (from TERMINAL_BIN); rewritten at each boot\n";
  for (const ProgramFile& p : image_programs()) {
    struct stat st {};
    bool built = stat((binDir + "/" + p.host).c_str(), &st) == 0;
    map += to_utf8(p.cePath) + "=" + (built ? p.host : "terminal_standin") + "\n";
  }
  return map;
}

bool image_exists() {
  struct stat st {};
  if (stat((pl_root_dir() + "/config/programs").c_str(), &st) == 0) return true;
  // The program map is the boot's own file (made again at each boot): an
  // image without it is still one when its shell's program file is there.
  std::string shell;
  return pl_map_path(kShellPath, &shell) && stat(shell.c_str(), &st) == 0;
}

bool image_init(const std::string& dataDir, std::string* err) {
  std::string root = pl_root_dir();
  std::string config = root + "/config";
  if (image_exists()) {
    *err = "a device image exists already in " + root;
    return false;
  }
  for (const std::string& d : {root, config}) mkdir(d.c_str(), 0755);
  for (const wchar_t* f : kFolders) {
    if (!make_ce_dirs(f)) {
      *err = "cannot make the folder " + to_utf8(f);
      return false;
    }
  }

  // Program files at their install paths, and the program map. The SD
  // navigation program's file is left out: its folder on the card would
  // make the Launcher prefer it to the flash navigation program.
  std::string map = image_program_map();
  for (const ProgramFile& p : image_programs()) {
    if (std::wstring(p.cePath).find(L"Krovast_Vemo") != std::wstring::npos) continue;
    if (!write_ce(p.cePath, image_program_placeholder(p.host))) {
      *err = "cannot write " + to_utf8(p.cePath);
      return false;
    }
  }

  // The modem simulator's link, from the root: a copied root keeps its modem.
  bool ok = write_host(config + "/programs", map) &&
            write_host(config + "/serial", "# port  host path (from the device root)\nCOM7:   run/modem.tty\n") &&
            write_host(config + "/gps",
                       "# NMEA source of the GPS receiver "
                       "\"COM2:\"\nreplay=config/gps.nmea\ninterval_ms=1000\ncold_start_ms=30000\n") &&
            copy_host(dataDir + "/gps_drive.nmea", config + "/gps.nmea") &&
            write_host(config + "/device",
                       "boot_version=BOOT 1.02 (emulated)\nstm_version=STM32 2.05 (emulated)\nadc=2048\n") &&
            write_host(config + "/wavein", "# file=<WAV file> records from it; without one, a 440 Hz tone\n") &&
            write_host(config + "/terminal",
                       "# Boot of the emulated terminal\nmodem_sim=1\n# programs=0 boots only the shell and the "
                       "simulators\nprograms=1\n# settle_ms: how long boot waits for "
                       "programs to draw when no Launcher exists\nsettle_ms=1500\n");
  if (!ok) {
    *err = "cannot write the configuration files in " + config;
    return false;
  }
  for (const char* name : {"gps_drive.nmea", "gps_parked.nmea", "gps_cold_start.nmea"}) {
    std::wstring ce = std::wstring(L"\\SDMMC\\GPS\\") + std::wstring(name, name + std::strlen(name));
    std::ifstream in(dataDir + "/" + name, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.empty() || !write_ce(ce, all)) {
      *err = "cannot copy " + dataDir + "/" + name;
      return false;
    }
  }

  // The registry as installed is also kept as the device's defaults: a
  // registry lost later comes back from them.
  if (!write_registry() || !pl_registry_keep_defaults()) {
    *err = "cannot write the registry in " + root + "/registry";
    return false;
  }
  if (!write_ce(L"\\ResidentFlash\\Programs\\config.ini", kConfigIni) ||
      !write_ce(L"\\ResidentFlash\\Programs\\launcher.dat", launcher_dat())) {
    *err = "cannot write the Launcher's settings";
    return false;
  }
  if (!skin_write_launcher(L"\\ResidentFlash", err) || !skin_write_player(L"\\ResidentFlash\\Programs\\Images", err) ||
      !skin_write_browser(L"\\ResidentFlash\\Programs\\Media", err) || !skin_write_media_samples(err))
    return false;

  // Navigation data on flash (the Launcher copies it to the memory disk).
  const std::pair<const wchar_t*, std::string> navi[] = {
      {L"\\ResidentFlash\\Zorkel\\Config\\navi.cfg", "[map]\r\nversion=2026.12\r\n"},
      {L"\\ResidentFlash\\Zorkel\\Map\\SDI\\SdiFull.dat", "SDI full map (sample)\n"},
      {L"\\ResidentFlash\\Zorkel\\Map\\SDI\\TSdiPart.dat", "SDI part (sample)\n"},
      {L"\\ResidentFlash\\Zorkel\\Map\\SDI\\TSdiPartIdx.dat", "SDI part index (sample)\n"},
      {L"\\ResidentFlash\\Zorkel\\Map\\road01.map", std::string(4096, 'R')},
      {L"\\ResidentFlash\\Zorkel\\Route\\last.rte", "route (sample)\n"},
      {L"\\ResidentFlash\\Zorkel\\User\\pos.dat", "37.5665,126.9780\n"},
  };
  for (const auto& [ce, text] : navi) {
    if (!write_ce(ce, text)) {
      *err = "cannot write " + to_utf8(ce);
      return false;
    }
  }

  // Sample media on the SD card and in flash.
  std::string host;
  bool media = write_ce(L"\\SDMMC\\Media\\Sample Song.mp3", sample_mp3("Sample Song", "Terminal")) &&
               write_ce(L"\\ResidentFlash\\Flash Media\\Second Song.mp3", sample_mp3("Second Song", "Terminal")) &&
               pl_map_path(L"\\SDMMC\\Media\\Chime.wav", &host) && skin_write_wav(host, 660, 600) &&
               pl_map_path(L"\\SDMMC\\Media\\Picture.bmp", &host) &&
               skin_write_bmp(host, 320, 240, 0x00796B, L"SAMPLE PICTURE") &&
               pl_map_path(L"\\ResidentFlash\\Programs\\click.wav", &host) && skin_write_wav(host, 1200, 40);
  if (!media) {
    *err = "cannot write the sample media";
    return false;
  }
  return true;
}

}  // namespace term
