#include "config_check.h"

#include <fstream>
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
  return "";
}

}  // namespace term
