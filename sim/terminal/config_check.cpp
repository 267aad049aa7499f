#include "config_check.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "pl_platform.h"
#include "sim_tuner.h"

namespace term {
namespace {

// No setting of the terminal's files is near this long: a longer line is a
// damaged file, refused by its length before anything looks into it.
constexpr size_t kMaxLine = 4096;

std::string strip(const std::string& line) {
  std::string s = line.substr(0, line.find('#'));
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// A value as it appears in a message: printable, and not too long to read.
std::string shown(const std::string& v) {
  std::string out;
  for (unsigned char c : v.substr(0, 80)) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return v.size() > 80 ? out + "..." : out;
}

std::string at(const std::string& path, int line) { return path + ":" + std::to_string(line) + ": "; }

// Reads a file's lines, refusing one longer than kMaxLine; a missing file
// is no error (the terminal then uses its defaults). Calls fn(number, line)
// for each line; fn's message (not "") ends the reading.
std::string each_line(const std::string& path, const std::function<std::string(int, const std::string&)>& fn) {
  std::ifstream f(path, std::ios::binary);
  std::string line;
  for (int n = 1; std::getline(f, line); ++n) {
    if (line.size() > kMaxLine)
      return at(path, n) + "a line of " + std::to_string(line.size()) + " bytes: expected at most " +
             std::to_string(kMaxLine);
    std::string e = fn(n, line);
    if (!e.empty()) return e;
  }
  return "";
}

std::string config_path(const std::string& file) { return pl_root_dir() + "/config/" + file; }

// ---- line forms -----------------------------------------------------------------
bool is_space(char c) { return c == ' ' || c == '\t'; }

// "COMn: <host path>"
bool serial_line(const std::string& s) {
  return s.size() >= 6 && std::toupper(s[0]) == 'C' && std::toupper(s[1]) == 'O' && std::toupper(s[2]) == 'M' &&
         std::isdigit(static_cast<unsigned char>(s[3])) && s[4] == ':' && is_space(s[5]) &&
         s.find_first_not_of(" \t", 5) != std::string::npos;
}

// "\<CE path>=<host program>" (the program one word)
bool program_line(const std::string& s) {
  size_t eq = s.find('=');
  if (s[0] != '\\' || eq == std::string::npos || eq < 2) return false;
  size_t v = s.find_first_not_of(" \t", eq + 1);
  return v != std::string::npos && s.find_first_of(" \t", v) == std::string::npos;
}

// "key=value", the key a name
bool key_value_line(const std::string& s) {
  if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  size_t i = 1;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.')) ++i;
  while (i < s.size() && is_space(s[i])) ++i;
  return i < s.size() && s[i] == '=';
}

// platform.ini: "key=value", or a comment line starting with ';'
bool ini_line(const std::string& s) { return s[0] == ';' || key_value_line(s); }

std::string check_lines(const std::string& file, bool (*form)(const std::string&), const char* expected) {
  std::string path = config_path(file);
  return each_line(path, [&](int n, const std::string& line) -> std::string {
    std::string s = strip(line);
    return s.empty() || form(s) ? "" : at(path, n) + "expected " + expected;
  });
}

// ---- values ---------------------------------------------------------------------
// A file that a setting names: a CE path ("\\...") under fs/, a relative
// path from the device root, or an absolute host path (as the drivers read it).
std::string setting_file(const std::string& value) {
  if (value[0] == '\\') {
    std::string host;
    return pl_map_path(std::wstring(value.begin(), value.end()).c_str(), &host) ? host : "";
  }
  return value[0] == '/' ? value : pl_root_dir() + "/" + value;
}

bool whole_number(const std::string& v, long lo, long hi) {
  if (v.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  return !errno && !*end && n >= lo && n <= hi;
}

bool file_exists(const std::string& v) {
  struct stat st {};
  std::string path = v.empty() ? "" : setting_file(v);
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The clock's scale: a plain positive number the clock can run at.
bool time_scale(const std::string& v) {
  if (v.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  return !errno && !*end && std::isfinite(d) && d > 0 && d <= 1000;
}

bool zero_or_one(const std::string& v) { return v == "0" || v == "1"; }

// The values of the settings that the terminal's devices and boot read.
struct ValueRule {
  const char* file;
  const char* key;
  std::function<bool(const std::string&)> ok;
  const char* expected;
};

std::string check_values() {
  const ValueRule rules[] = {
      {"gps", "interval_ms", [](const std::string& v) { return whole_number(v, 1, 60000); }, "milliseconds (1-60000)"},
      {"gps", "replay", file_exists, "an NMEA file that exists"},
      {"wavein", "file", file_exists, "a WAV file that exists"},
      {"device", "adc", [](const std::string& v) { return whole_number(v, 0, 4095); }, "a number (0-4095)"},
      {"terminal", "modem_sim", zero_or_one, "0 or 1"},
      {"terminal", "programs", zero_or_one, "0 or 1"},
      {"terminal", "settle_ms", [](const std::string& v) { return whole_number(v, 0, 60000); },
       "milliseconds (0-60000)"},
      {"platform.ini", "time_scale", time_scale, "a time scale (above 0, at most 1000)"},
      {"platform.ini", "debug_stderr", zero_or_one, "0 or 1"},
  };
  for (const char* file : {"gps", "wavein", "device", "terminal", "platform.ini"}) {
    std::string path = config_path(file);
    std::string e = each_line(path, [&](int n, const std::string& line) -> std::string {
      std::string s = strip(line);
      size_t eq = s.find('=');
      if (s.empty() || eq == std::string::npos) return "";
      std::string key = strip(s.substr(0, eq)), value = strip(s.substr(eq + 1));
      for (const ValueRule& r : rules)
        if (file == std::string(r.file) && key == r.key && !r.ok(value))
          return at(path, n) + key + "=" + shown(value) + ": expected " + r.expected;
      return "";
    });
    if (!e.empty()) return e;
  }
  return "";
}

// The value of key in a key=value file ("" when absent).
std::string setting(const std::string& file, const std::string& key) {
  std::string value;
  each_line(config_path(file), [&](int, const std::string& line) -> std::string {
    std::string s = strip(line);
    size_t eq = s.find('=');
    if (eq != std::string::npos && strip(s.substr(0, eq)) == key) value = strip(s.substr(eq + 1));
    return "";
  });
  return value;
}

// ---- the files the settings name -------------------------------------------------
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "$<printable body>[*hh]", the checksum (when there) the XOR of the body.
bool nmea_sentence(const std::string& s) {
  if (s.size() < 2 || s[0] != '$') return false;
  size_t star = s.find('*');
  size_t end = star == std::string::npos ? s.size() : star;
  unsigned sum = 0;
  for (size_t i = 1; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c > 0x7E) return false;
    sum ^= c;
  }
  if (star == std::string::npos) return true;
  return s.size() == star + 3 && hex_digit(s[star + 1]) >= 0 && hex_digit(s[star + 2]) >= 0 &&
         static_cast<unsigned>(hex_digit(s[star + 1]) * 16 + hex_digit(s[star + 2])) == sum;
}

// The GPS replay file (the one config/gps names, else config/gps.nmea).
std::string check_gps_replay() {
  std::string replay = setting("gps", "replay");
  std::string path = setting_file(replay.empty() ? "config/gps.nmea" : replay);
  return each_line(path, [&](int n, const std::string& line) -> std::string {
    std::string s = line;
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s.empty() || nmea_sentence(s) ? "" : at(path, n) + shown(s) + ": expected an NMEA sentence ($...*hh)";
  });
}

// config/datacall: "connect", "busy", "fail" or "drop [MS]", and "step MS"
// (as the data-call settings write it).
std::string check_datacall() {
  std::string path = config_path("datacall");
  return each_line(path, [&](int n, const std::string& line) -> std::string {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      bool number = i + 1 < words.size() && whole_number(words[i + 1], 0, 3600000);
      if (w == "connect" || w == "busy" || w == "fail") continue;
      if ((w == "drop" || w == "step") && number) {
        ++i;
        continue;
      }
      if (w == "drop" && i + 1 == words.size()) continue;
      return at(path, n) + shown(w) + ": expected connect, busy, fail, drop [MS] or step MS (MS 0-3600000)";
    }
    return "";
  });
}

// config/tuner.scenario, read as the tuner reads it.
std::string check_tuner_scenario() {
  std::string path = config_path("tuner.scenario");
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  std::vector<std::string> lines;
  std::string e = each_line(path, [&](int, const std::string& line) -> std::string {
    lines.push_back(line);
    return "";
  });
  if (!e.empty()) return e;
  SimTuner tuner;
  std::string error;
  if (tuner.LoadScenarioFile(path, &error)) return "";
  // "line N: <what>"
  int n = 0;
  if (error.compare(0, 5, "line ") == 0) n = std::atoi(error.c_str() + 5);
  size_t colon = error.find(": ");
  std::string what = colon == std::string::npos ? error : error.substr(colon + 2);
  if (n < 1 || n > static_cast<int>(lines.size())) return path + ": " + error;
  return at(path, n) + shown(strip(lines[n - 1])) + ": " + what;
}

// config/serial: with the modem simulator on (config/terminal modem_sim,
// on unless 0), the modem's port "COM7:" must be mapped to the line the
// simulator publishes, run/modem.tty; else the Agent opens no modem while
// the simulator answers the status and the antenna as a working one.
std::string check_serial() {
  if (setting("terminal", "modem_sim") == "0") return "";
  const std::string path = config_path("serial");
  const std::string need =
      "the line \"COM7:   run/modem.tty\" (the modem's port on the modem simulator's line; "
      "or modem_sim=0 in config/terminal)";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return path + ": missing: expected " + need;
  int line = 0;
  std::string value;
  std::string e = each_line(path, [&](int n, const std::string& l) -> std::string {
    std::istringstream fields(strip(l));
    std::string name, host;
    if (!(fields >> name >> host)) return "";
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "COM7:") {
      line = n;
      value = host;
    }
    return "";
  });
  if (!e.empty()) return e;
  if (!line) return path + ": no COM7: line: expected " + need;
  if (value != "run/modem.tty" && value != pl_run_dir() + "/modem.tty")
    return at(path, line) + "COM7: " + shown(value) + ": expected " + need;
  return "";
}

}  // namespace

std::string config_check() {
  const struct {
    const char* file;
    bool (*form)(const std::string&);
    const char* expected;
  } files[] = {
      {"serial", serial_line, "\"COMn: <host path>\""}, {"programs", program_line, "\"<CE path>=<host program>\""},
      {"gps", key_value_line, "\"key=value\""},         {"device", key_value_line, "\"key=value\""},
      {"wavein", key_value_line, "\"key=value\""},      {"terminal", key_value_line, "\"key=value\""},
      {"platform.ini", ini_line, "\"key=value\""},
  };
  for (const auto& f : files) {
    std::string e = check_lines(f.file, f.form, f.expected);
    if (!e.empty()) return e;
  }
  for (auto check : {check_values, check_serial, check_gps_replay, check_datacall, check_tuner_scenario}) {
    std::string e = check();
    if (!e.empty()) return e;
  }
  return "";
}

}  // namespace term
