// MiddleWare's own log of the terminal's run: client registrations, requests
// queued for the Agent and broadcasts, one line each, shared by every program
// that loads the library (<root>/run/log/middleware.log). SaveLogFile copies it
// into the device.
#pragma once

namespace mw {

// Where SaveLogFile and SaveLogFileEx put the log.
inline constexpr const wchar_t* kLogFile = L"\\Temp\\middleware.log";

// Appends one line ("printf" format). The log keeps its last 256 KiB: older
// lines go to middleware.log.old when it grows past that.
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes the log so far, then extra (when not null) as a last line, to the
// device file path (a CE path). TRUE when written; FALSE with the file
// call's last error.
int save_log(const wchar_t* path, const char* extra);

}  // namespace mw
