/*
 * Gathers debug text per thread while a batch is open and passes it to OutputDebugString in larger
 * writes. Formatted lines and joined pieces share one thread-local buffer, and a depth counter
 * decides between keeping and writing at once.
 */
#include "navi_debug.h"

#include <cstdarg>
#include <string>

namespace {

thread_local std::wstring t_kept;
thread_local int t_depth = 0;

// Beyond this the kept lines are written before more are added.
const size_t kKeptMax = 32768;

}  // namespace

void NaviDebug(const wchar_t* fmt, ...) {
  wchar_t line[2048];
  va_list ap;
  va_start(ap, fmt);
  int n = _vsnwprintf(line, sizeof line / sizeof line[0] - 1, fmt, ap);
  va_end(ap);
  line[sizeof line / sizeof line[0] - 1] = 0;
  // Negative when the text does not fit, for one: the cut line is still written, measured up to
  // the terminator set above.
  if (n < 0) n = (int)wcslen(line);
  NaviDebugText(line, (size_t)n);
}

void NaviDebugText(const wchar_t* text, size_t length) {
  if (t_depth == 0) {
    OutputDebugString(std::wstring(text, length).c_str());
    return;
  }
  // Flush empties the buffer without closing the batch, so a text longer than the limit is still
  // kept whole.
  if (t_kept.size() + length > kKeptMax) NaviDebugBatch::Flush();
  t_kept.append(text, length);
}

void NaviDebugParts(std::initializer_list<std::wstring_view> parts) {
  size_t length = 0;
  for (auto part : parts) length += part.size();
  if (t_depth == 0 || t_kept.size() + length > kKeptMax) {
    std::wstring text;
    text.reserve(length);
    for (auto part : parts) text.append(part);
    NaviDebugText(text.data(), text.size());
    return;
  }
  for (auto part : parts) t_kept.append(part);
}

NaviDebugBatch::NaviDebugBatch() { t_depth++; }

NaviDebugBatch::~NaviDebugBatch() {
  if (--t_depth == 0) Flush();
}

void NaviDebugBatch::Flush() {
  if (t_kept.empty()) return;
  OutputDebugString(t_kept.c_str());
  t_kept.clear();
}
