// Debug output: appended, as UTF-8 and exactly as given, to
// <root>/run/log/<program>.log, and to standard error when
// TERMINAL_DEBUG_STDERR (else the setting debug_stderr of
// config/platform.ini) is 1.
#include "pl_debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

void emit(const std::string& text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> g(g_log_lock);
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

}  // namespace

void OutputDebugString(LPCWSTR text) {
  if (text) emit(pl_to_utf8(text));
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
