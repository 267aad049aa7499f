// Reports between the pages: the text travels as a heap copy.
#include "dorvane_report.h"

#include <memory>
#include <string>

void DorvanePostReport(HWND window, UINT message, WPARAM code, LPCWSTR text) {
  std::wstring* copy = text ? new std::wstring(text) : nullptr;
  if (!::PostMessage(window, message, code, reinterpret_cast<LPARAM>(copy))) delete copy;
}

CString DorvaneTakeReport(LPARAM lParam) {
  std::unique_ptr<std::wstring> copy(reinterpret_cast<std::wstring*>(lParam));
  return copy ? CString(copy->c_str()) : CString();
}
