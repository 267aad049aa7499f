// The Agent's debug output: printf-style narrow format, one line ending
// "\r\n" per call; error lines begin "[E] ".
#pragma once

void AgentLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
