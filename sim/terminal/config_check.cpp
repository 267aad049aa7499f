#include "config_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>

#include "pl_platform.h"

namespace term {
namespace {

std::string strip(const std::string& line) {
  std::string s = line.substr(0, line.find('#'));
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Checks each non-empty line of a file against a pattern; a missing file is
// no error (the terminal then uses its defaults).
std::string check(const std::string& file, const std::regex& pattern, const char* expected) {
  std::string path = pl_root_dir() + "/config/" + file;
  std::ifstream f(path);
  std::string line;
  for (int n = 1; std::getline(f, line); ++n) {
    std::string s = strip(line);
    if (!s.empty() && !std::regex_match(s, pattern)) return path + ":" + std::to_string(n) + ": expected " + expected;
  }
  return "";
}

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
      {"terminal", "modem_sim", [](const std::string& v) { return v == "0" || v == "1"; }, "0 or 1"},
      {"terminal", "programs", [](const std::string& v) { return v == "0" || v == "1"; }, "0 or 1"},
      {"terminal", "settle_ms", [](const std::string& v) { return whole_number(v, 0, 60000); },
       "milliseconds (0-60000)"},
  };
  for (const char* file : {"gps", "wavein", "device", "terminal"}) {
    std::string path = pl_root_dir() + "/config/" + file;
    std::ifstream f(path);
    std::string line;
    for (int n = 1; std::getline(f, line); ++n) {
      std::string s = strip(line);
      size_t eq = s.find('=');
      if (s.empty() || eq == std::string::npos) continue;
      std::string key = strip(s.substr(0, eq)), value = strip(s.substr(eq + 1));
      for (const ValueRule& r : rules)
        if (file == std::string(r.file) && key == r.key && !r.ok(value))
          return path + ":" + std::to_string(n) + ": " + key + "=" + value + ": expected " + r.expected;
    }
  }
  return "";
}

}  // namespace

std::string config_check() {
  const std::regex keyValue(R"([A-Za-z_][A-Za-z0-9_.]*\s*=.*)");
  const struct {
    const char* file;
    std::regex pattern;
    const char* expected;
  } files[] = {
      {"serial", std::regex(R"(COM[0-9]:\s+\S.*)", std::regex::icase), "\"COMn: <host path>\""},
      {"programs", std::regex(R"(\\[^=]+=\s*\S+)"), "\"<CE path>=<host program>\""},
      {"gps", keyValue, "\"key=value\""},
      {"device", keyValue, "\"key=value\""},
      {"wavein", keyValue, "\"key=value\""},
      {"terminal", keyValue, "\"key=value\""},
  };
  for (const auto& f : files) {
    std::string e = check(f.file, f.pattern, f.expected);
    if (!e.empty()) return e;
  }
  return check_values();
}

}  // namespace term
