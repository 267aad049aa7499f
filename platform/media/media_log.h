// The media graph's log lines: one line each to the platform's debug output.
#pragma once

namespace plm {

void media_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plm
