// Fault injection for tests: the nth call of a file operation (optionally
// only calls whose path contains a text) fails with a chosen error.
#include <atomic>
#include <cstring>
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
std::atomic<bool> g_any_rule{false};

// Calls counted per operation without a lock (every file operation counts
// itself): a slot per operation name, taken on its first call; names are
// the callers' literals, compared as text.
struct Count {
  std::atomic<const char*> op{nullptr};
  std::atomic<int> calls{0};
};
Count g_counts[64];

// The count of op, or null once every slot is taken by other names.
std::atomic<int>* counter(const char* op) {
  for (Count& c : g_counts) {
    const char* have = c.op.load(std::memory_order_acquire);
    if (!have && c.op.compare_exchange_strong(have, op, std::memory_order_acq_rel)) return &c.calls;
    if (have == op || strcmp(have, op) == 0) return &c.calls;
  }
  return nullptr;
}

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
  g_any_rule.store(true, std::memory_order_release);
}

void pl_fault_clear() {
  std::lock_guard<std::mutex> g(g_lock);
  g_rules.clear();
  g_any_rule.store(false, std::memory_order_release);
  for (Count& c : g_counts) c.calls.store(0);
}

int pl_fault_calls(const char* op) {
  std::atomic<int>* n = op ? counter(op) : nullptr;
  return n ? n->load() : 0;
}

bool pl_fault_hit(const char* op, LPCWSTR path) {
  if (std::atomic<int>* n = counter(op)) n->fetch_add(1, std::memory_order_relaxed);
  if (!g_any_rule.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> g(g_lock);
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
