// The media graph's log lines: one line each to the platform's debug output.
#pragma once

#include <string>

namespace plm {

void media_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A wide text (a file's CE path) as UTF-8 for a log line.
std::string utf8(const std::wstring& text);

}  // namespace plm
