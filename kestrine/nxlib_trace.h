// Trace output of the tuner library: narrow printf-style lines handed to a
// sink that the player installs (it converts and writes them only while its
// trace switch is on). Without a sink the lines are dropped.
#pragma once

typedef void (*NxTraceSink)(const char* line);

// Installs the sink (null: drop every line). Not thread-safe against
// concurrent tracing; install it before the library starts its threads.
void nxlib_SetTraceSink(NxTraceSink sink);
// Formats one line (at most 1023 characters) and hands it to the sink.
void nxlib_Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
