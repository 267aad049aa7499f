// Gives every test and benchmark program a device root of its own before
// anything else runs (see scratch_root.h). Linked into each test, benchmark
// and fuzz replay program by the build helpers.
#include <ftw.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char g_made[PATH_MAX];  // the temporary root this process made ("" when given one)

// Removes what it can and goes on: a file that cannot go now must not keep
// the rest.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

void remove_made_root() {
  if (!g_made[0]) return;
  // Threads of the program (a window server inside it) may still add files
  // while the tree goes: a few rounds take those too.
  for (int round = 0; round < 5 && access(g_made, F_OK) == 0; ++round) {
    nftw(g_made, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    if (access(g_made, F_OK) == 0) usleep(20000);
  }
}

__attribute__((constructor(101))) void claim_root() {
  const char* root = std::getenv("TERMINAL_ROOT");
  const char* given = std::getenv("TERMINAL_SCRATCH_ROOT");
  if (!std::getenv("TERMINAL_BIN")) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = 0;
      if (char* slash = std::strrchr(exe, '/')) *slash = 0;
      setenv("TERMINAL_BIN", exe, 1);
    }
  }
  if (root && given && *given && std::strcmp(root, given) == 0) return;  // CTest's per-test folder
  const char* tmp = std::getenv("TMPDIR");
  std::snprintf(g_made, sizeof g_made, "%s/terminal-scratch-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(g_made)) {
    std::perror("cannot make a temporary device root");
    std::_Exit(1);
  }
  setenv("TERMINAL_ROOT", g_made, 1);
  setenv("TERMINAL_SCRATCH_ROOT", g_made, 1);
  std::atexit(remove_made_root);
}

}  // namespace
