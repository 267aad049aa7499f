// The device root and small host helpers of the core.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "pl_core.h"
#include "pl_platform.h"

namespace {

// The root and the folders every file operation names. A set is never
// changed or freed once published: callers keep references to its paths
// without a lock, and threads that outlive main (a process reaper, a
// program's I/O thread) still ask for them while the program exits. Only a
// new root (a test's) makes a new set.
struct RootPaths {
  std::string root, fs, run;
  const RootPaths* previous;  // kept: references to its paths may live on
};
std::mutex& g_root_lock = *new std::mutex;
std::atomic<const RootPaths*> g_paths{nullptr};
std::atomic<unsigned> g_root_generation{0};

const RootPaths* make_paths(std::string r) {
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return new RootPaths{r, r + "/fs", r + "/run", g_paths.load()};
}

const RootPaths& paths() {
  if (const RootPaths* p = g_paths.load(std::memory_order_acquire)) return *p;
  std::lock_guard<std::mutex> g(g_root_lock);
  if (!g_paths.load()) {
    const char* env = getenv(PL_ROOT_ENV);
    std::string r = env && *env ? env : "device";
    if (r[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) r = std::string(cwd) + "/" + r;
    }
    g_paths.store(make_paths(r), std::memory_order_release);
  }
  return *g_paths.load();
}

}  // namespace

const std::string& pl_root_dir() { return paths().root; }
const std::string& pl_fs_dir() { return paths().fs; }
const std::string& pl_run_dir() { return paths().run; }

std::string pl_run_identity() {
  struct stat st;
  if (stat(pl_run_dir().c_str(), &st) != 0) return "";
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

void pl_set_root_dir(const std::string& dir) {
  std::lock_guard<std::mutex> g(g_root_lock);
  g_paths.store(make_paths(dir), std::memory_order_release);
  g_root_generation.fetch_add(1);
}

unsigned pl_root_generation() { return g_root_generation.load(); }

std::string pl_config_value(const char* key) {
  FILE* f = fopen((pl_root_dir() + "/config/platform.ini").c_str(), "r");
  if (!f) return "";
  std::string want = key, value;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r' || l.back() == ' ')) l.pop_back();
    size_t eq = l.find('=');
    if (eq == std::string::npos || l[0] == '#' || l[0] == ';') continue;
    std::string k = l.substr(0, eq);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    if (k == want) {
      value = l.substr(eq + 1);
      value.erase(0, value.find_first_not_of(' '));
    }
  }
  fclose(f);
  return value;
}

bool pl_make_dirs(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !pl_make_dirs(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

DWORD pl_errno_to_error(int err) {
  switch (err) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBUSY:
      return ERROR_BUSY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

std::string pl_program_name() {
  std::string path;
  if (const char* exe = getenv("TERMINAL_EXE_PATH"); exe && *exe) {
    path = exe;
  } else {
    // The executable does not change: read once (debug output asks per line).
    static const std::string self = [] {
      char buf[4096];
      ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
      return n > 0 ? std::string(buf, (size_t)n) : std::string();
    }();
    path = self;
  }
  size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? "program" : base;
}

void pl_append_utf8(std::string* out, const wchar_t* s, size_t n) {
  // Paths and log lines are converted on every file operation: an ASCII
  // start (mostly all of it) is copied straight in, the rest goes in runs
  // of up to 256 bytes converted in a local buffer.
  size_t at = out->size();
  out->resize(at + n);
  char* d = &(*out)[at];
  size_t ascii = 0;
  for (; ascii + 4 <= n; ascii += 4) {  // four at a time while all are ASCII
    if (((uint32_t)s[ascii] | (uint32_t)s[ascii + 1] | (uint32_t)s[ascii + 2] | (uint32_t)s[ascii + 3]) >= 0x80) break;
    d[ascii] = (char)s[ascii];
    d[ascii + 1] = (char)s[ascii + 1];
    d[ascii + 2] = (char)s[ascii + 2];
    d[ascii + 3] = (char)s[ascii + 3];
  }
  for (; ascii < n && (uint32_t)s[ascii] < 0x80; ascii++) d[ascii] = (char)s[ascii];
  out->resize(at + ascii);
  char buf[256 + 4];
  size_t k = 0;
  for (size_t i = ascii; i < n; i++) {
    uint32_t c = (uint32_t)s[i];
    if (c < 0x80) {
      buf[k++] = (char)c;
    } else {
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
      if (c < 0x800) {
        buf[k++] = (char)(0xC0 | (c >> 6));
      } else if (c < 0x10000) {
        buf[k++] = (char)(0xE0 | (c >> 12));
        buf[k++] = (char)(0x80 | ((c >> 6) & 0x3F));
      } else {
        buf[k++] = (char)(0xF0 | (c >> 18));
        buf[k++] = (char)(0x80 | ((c >> 12) & 0x3F));
        buf[k++] = (char)(0x80 | ((c >> 6) & 0x3F));
      }
      buf[k++] = (char)(0x80 | (c & 0x3F));
    }
    if (k >= 256) {
      out->append(buf, k);
      k = 0;
    }
  }
  out->append(buf, k);
}

std::string pl_to_utf8(const std::wstring& s) {
  std::string out;
  pl_append_utf8(&out, s.data(), s.size());
  return out;
}

std::string pl_to_utf8(const wchar_t* s) {
  std::string out;
  if (s) pl_append_utf8(&out, s, wcslen(s));
  return out;
}

std::wstring pl_from_utf8(const std::string& s) {
  // An ASCII start (most names and paths are ASCII throughout) is copied
  // straight in.
  size_t i = 0;
  while (i < s.size() && (unsigned char)s[i] < 0x80) i++;
  std::wstring out(s.begin(), s.begin() + (long)i);
  while (i < s.size()) {
    unsigned char b = (unsigned char)s[i];
    uint32_t c;
    int extra;
    if (b < 0x80) {
      c = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      out += (wchar_t)0xFFFD;
      i++;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; k++) {
      if (i + k >= s.size() || ((unsigned char)s[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | ((unsigned char)s[i + k] & 0x3F);
    }
    if (!ok) {
      out += (wchar_t)0xFFFD;
      i++;
      continue;
    }
    out += (wchar_t)c;
    i += extra + 1;
  }
  return out;
}
