// Debug output: appended, as UTF-8 and exactly as given, to
// <root>/run/log/<program>.log, and to standard error when
// TERMINAL_DEBUG_STDERR (else the setting debug_stderr of
// config/platform.ini) is 1.
#include "pl_debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "pl_core.h"
#include "pl_platform.h"
#include "pl_text.h"

std::wstring pl_vformat(const wchar_t* fmt, va_list ap);  // pl_format.cpp

namespace {

std::mutex g_log_lock;
int g_log_fd = -1;
std::string& g_log_path = *new std::string;  // outlives static destruction: late threads still log
int g_stderr = -1;                           // debug output also on stderr: unknown yet, no, yes

void write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += (size_t)n;
  }
}

// Writes text to the log (and standard error when asked). The lock is held.
void emit_locked(const std::string& text) {
  if (text.empty()) return;
  std::string dir = pl_run_dir() + "/log";
  std::string path = dir + "/" + pl_program_name() + ".log";
  if (path != g_log_path) {
    if (g_log_fd >= 0) close(g_log_fd);
    pl_make_dirs(dir);
    g_log_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    g_log_path = path;
  }
  if (g_log_fd >= 0) write_all(g_log_fd, text);
  if (g_stderr < 0) {
    const char* e = getenv("TERMINAL_DEBUG_STDERR");
    g_stderr = (e && *e ? std::string(e) : pl_config_value("debug_stderr")) == "1";
  }
  if (g_stderr) write_all(2, text);
}

// Wide debug text as UTF-8, converted under the lock into one buffer that
// keeps its room: walks write a batch of lines per folder, and a buffer
// taken and given back each time made the heap shrink and grow again.
std::string& g_utf8 = *new std::string;

void emit_wide(const wchar_t* text) {
  std::lock_guard<std::mutex> g(g_log_lock);
  g_utf8.clear();
  pl_append_utf8(&g_utf8, text, wcslen(text));
  emit_locked(g_utf8);
}

}  // namespace

void OutputDebugString(LPCWSTR text) {
  if (text) emit_wide(text);
}

void OutputDebugStringA(LPCSTR text) {
  if (!text || !*text) return;
  // Narrow debug text is in the ANSI code page.
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return;
  std::wstring w((size_t)n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &w[0], n);
  OutputDebugString(w.c_str());
}

void NKDbgPrintfW(LPCWSTR fmt, ...) {
  if (!fmt) return;
  va_list ap;
  va_start(ap, fmt);
  std::wstring s = pl_vformat(fmt, ap);
  va_end(ap);
  OutputDebugString(s.c_str());
}
