// The device root and small host helpers of the core.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "pl_core.h"
#include "pl_platform.h"

namespace {

// Never destroyed: threads that outlive main (a process reaper, a program's
// I/O thread) still ask for the root while the program exits.
std::mutex& g_root_lock = *new std::mutex;
std::string& g_root = *new std::string;
std::atomic<unsigned> g_root_generation{0};

}  // namespace

std::string pl_root_dir() {
  std::lock_guard<std::mutex> g(g_root_lock);
  if (g_root.empty()) {
    const char* env = getenv(PL_ROOT_ENV);
    std::string r = env && *env ? env : "device";
    if (r[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) r = std::string(cwd) + "/" + r;
    }
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    g_root = r;
  }
  return g_root;
}

void pl_set_root_dir(const std::string& dir) {
  std::lock_guard<std::mutex> g(g_root_lock);
  g_root = dir;
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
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

std::string pl_fs_dir() { return pl_root_dir() + "/fs"; }
std::string pl_run_dir() { return pl_root_dir() + "/run"; }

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

std::string pl_to_utf8(const std::wstring& s) {
  std::string out;
  out.reserve(s.size());
  for (wchar_t wc : s) {
    uint32_t c = (uint32_t)wc;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += (char)(0xE0 | (c >> 12));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xF0 | (c >> 18));
      out += (char)(0x80 | ((c >> 12) & 0x3F));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string pl_to_utf8(const wchar_t* s) { return s ? pl_to_utf8(std::wstring(s)) : std::string(); }

std::wstring pl_from_utf8(const std::string& s) {
  std::wstring out;
  size_t i = 0;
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
