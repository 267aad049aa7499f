// Debug lines of the navigation-data cache. Its tree walks write a line or
// more per file; while a NaviDebugBatch is open on the thread the lines are
// kept, in order, and written together when the batch is flushed or
// closed: one write per folder of a walk instead of one per line.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string_view>

// Formats a debug line as NKDbgPrintfW does: kept in the thread's open
// batch, else written at once.
void NaviDebug(const wchar_t* fmt, ...);
// Adds length characters of text already formatted, as NaviDebug does.
void NaviDebugText(const wchar_t* text, size_t length);
// Adds the pieces one after the other as one NaviDebug text: the lines a
// walk writes for every file take this way rather than a format.
void NaviDebugParts(std::initializer_list<std::wstring_view> parts);

class NaviDebugBatch {
 public:
  NaviDebugBatch();
  // Writes what is kept when the outermost batch closes.
  ~NaviDebugBatch();
  NaviDebugBatch(const NaviDebugBatch&) = delete;
  NaviDebugBatch& operator=(const NaviDebugBatch&) = delete;
  // Writes what the thread keeps so far: at the end of each folder, and
  // before calls that write debug lines of their own, to keep the order.
  static void Flush();
};
