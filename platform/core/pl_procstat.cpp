// The host's start time of a process, which tells a live program from a
// later process that was given the same pid.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pl_object.h"
#include "pl_platform.h"

std::string pl_proc_file(int pid, const char* name) {
  char path[96];
  snprintf(path, sizeof path, "/proc/%d/%s", pid, name);
  std::string out;
  FILE* f = fopen(path, "rb");
  if (!f) return out;
  char buf[4096];
  // fread, not a stream: a read that fails because the process ended meanwhile
  // (ESRCH) just ends the text, where a C++ file stream would throw.
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  fclose(f);
  return out;
}

char pl_process_state(int pid) {
  std::string all = pl_proc_file(pid, "stat");
  size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? 'X' : all[close + 2];
}

uint64_t pl_process_start(int pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char* p = strrchr(buf, ')');
  if (!p) return 0;
  // After the name: state is field 3, the start time field 22.
  char state = 0;
  unsigned long long start = 0;
  int field = 2;
  for (const char* t = p + 1; *t;) {
    while (*t == ' ') t++;
    if (!*t) break;
    field++;
    if (field == 3) state = *t;
    if (field == 22) {
      start = strtoull(t, nullptr, 10);
      break;
    }
    while (*t && *t != ' ') t++;
  }
  if (state == 'Z' || state == 'X' || state == 0) return 0;
  return start ? start : 1;
}
