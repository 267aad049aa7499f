// Fault injection for tests: the nth call of a file operation (optionally
// only calls whose path contains a text) fails with a chosen error.
#include <map>
#include <string_view>
#include <vector>

#include "pl_fs.h"

namespace {

struct Rule {
  std::string op;
  int nth;
  DWORD error;
  bool repeat;
  std::wstring pathContains;
  int seen = 0;
};

std::mutex g_lock;
std::vector<Rule> g_rules;
std::map<std::string, int, std::less<>> g_calls;  // looked up by the caller's text, no copy

bool contains_fold(const std::wstring& hay, const std::wstring& needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); i++)
    if (_wcsnicmp(hay.c_str() + i, needle.c_str(), needle.size()) == 0) return true;
  return false;
}

}  // namespace

void pl_fault_set(const char* op, int nth, DWORD error, bool repeat, const wchar_t* pathContains) {
  if (!op || nth < 1) return;
  std::lock_guard<std::mutex> g(g_lock);
  g_rules.push_back(Rule{op, nth, error, repeat, pathContains ? pathContains : L""});
}

void pl_fault_clear() {
  std::lock_guard<std::mutex> g(g_lock);
  g_rules.clear();
  g_calls.clear();
}

int pl_fault_calls(const char* op) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_calls.find(op ? op : "");
  return it == g_calls.end() ? 0 : it->second;
}

bool pl_fault_hit(const char* op, LPCWSTR path) {
  std::lock_guard<std::mutex> g(g_lock);
  auto counted = g_calls.find(std::string_view(op));
  if (counted == g_calls.end()) counted = g_calls.emplace(op, 0).first;
  counted->second++;
  if (g_rules.empty()) return false;
  std::wstring p = path ? path : L"";
  for (Rule& r : g_rules) {
    if (r.op != op || !contains_fold(p, r.pathContains)) continue;
    r.seen++;
    if (r.seen == r.nth || (r.repeat && r.seen > r.nth)) {
      SetLastError(r.error);
      return true;
    }
  }
  return false;
}
