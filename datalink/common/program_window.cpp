/*
 * Turns two string-table entries into a registered window class and one disabled window of that
 * class.
 */
#include "program_window.h"

HWND CreateProgramWindow(HINSTANCE instance, const PlStringEntry strings[2], WNDPROC proc) {
  // Has to come first: the LoadString calls below read strings 1 and 2 from this table.
  pl_string_table(strings, 2);
  wchar_t title[101] = {}, cls[101] = {};
  LoadString(instance, 1, title, 100);
  LoadString(instance, 2, cls, 100);
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = cls;
  if (!RegisterClass(&wc)) return nullptr;
  return CreateWindow(cls, title, WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                      nullptr, instance, nullptr);
}
