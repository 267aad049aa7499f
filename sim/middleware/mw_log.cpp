/*
 * Appends time-stamped lines to a log file shared by several programs and copies the log into a
 * device file on request. log_line formats its text first, then opens, locks, writes and closes,
 * so nothing stays open between calls. A file that has outgrown its limit is renamed to the .old
 * part, and save_log joins both parts, older one first.
 */
#include "mw_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "pl_platform.h"
#include "windows.h"

namespace mw {
namespace {

constexpr off_t kKeepBytes = 256 * 1024;

std::string log_path() { return pl_run_dir() + "/log/middleware.log"; }

// The whole log as it stands (old part first).
std::string read_all() {
  std::string out;
  for (const std::string& p : {log_path() + ".old", log_path()}) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) continue;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

void log_line(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  SYSTEMTIME t;
  GetLocalTime(&t);
  char line[600];
  int n = std::snprintf(line, sizeof line, "%02u:%02u:%02u.%03u [%d] %s\n", t.wHour, t.wMinute, t.wSecond,
                        t.wMilliseconds, static_cast<int>(getpid()), text);
  if (n < 0) return;
  // snprintf returns the length it needed, so a cut line is limited to the 599 characters really
  // in the buffer.
  if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
  std::string dir = pl_run_dir() + "/log";
  mkdir(pl_run_dir().c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  // One writer at a time across the device's programs; lines stay whole.
  int fd = open(log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  flock(fd, LOCK_EX);
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > kKeepBytes) {
    // This replaces any earlier .old file. fd still refers to the renamed file, so if no new one
    // can be opened the line goes there.
    rename(log_path().c_str(), (log_path() + ".old").c_str());
    int fresh = open(log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fresh >= 0) {
      flock(fresh, LOCK_EX);
      flock(fd, LOCK_UN);
      close(fd);
      fd = fresh;
    }
  }
  (void)!write(fd, line, static_cast<size_t>(n));
  flock(fd, LOCK_UN);
  close(fd);
}

int save_log(const wchar_t* path, const char* extra) {
  // Logged before the read so that the note is part of the copy.
  if (extra) log_line("log note: %s", extra);
  std::string text = read_all();
  HANDLE f = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  DWORD put = 0;
  BOOL ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size();
  DWORD error = ok ? 0 : GetLastError();
  if (!CloseHandle(f) && ok) return FALSE;
  if (!ok) {
    // A short write may set no error of its own, and the caller should still find a reason.
    SetLastError(error ? error : ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

}  // namespace mw
