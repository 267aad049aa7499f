// Data exchange: texts, numbers, check boxes, radio groups, combo boxes and
// control objects.
#include "cl_ddx.h"

#include <cerrno>
#include <cstdlib>

#include "cl_controls.h"
#include "cl_internal.h"

// Remembers the control so that a later Fail can put the focus on it. An id with no control gives
// null and leaves the remembered one as it was; the exchange functions then skip that entry.
HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
  if (h) m_hWndLastControl = h;
  return h;
}

// The box comes before the focus change, so the focus lands on the offending control once the box
// is closed. A null message fails the exchange without a box.
void CDataExchange::Fail(LPCWSTR message) {
  m_bFailed = TRUE;
  if (message) ::MessageBox(m_pDlgWnd ? m_pDlgWnd->m_hWnd : nullptr, message, cl::app_title(), MB_OK);
  if (m_hWndLastControl) ::SetFocus(m_hWndLastControl);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (!h) return;
  CWnd* w = CWnd::FromHandle(h);
  if (dx->m_bSaveAndValidate) {
    w->GetWindowText(value);
  } else {
    // Unchanged text is not set again (no change notification).
    CString now;
    w->GetWindowText(now);
    if (now != value) w->SetWindowText(value);
  }
}

namespace {

// Parses a whole decimal number (spaces around allowed).
bool parse_long(const CString& text, long long lo, long long hi, long long* out) {
  std::string s = text.ToAnsi();
  const char* p = s.c_str();
  while (*p == ' ') ++p;
  if (!*p) return false;
  // strtoll sets errno on overflow but does not clear it on success, so a stale value would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(p, &end, 10);
  while (end && *end == ' ') ++end;
  // The whole text must be used up and lie within the bounds: " -17 " gives -17, "12x" stops at
  // the x, and 99999999999 fits a long long but exceeds the upper bound for an int.
  if (errno || !end || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A number member: parsed from the control's text (a failure fails the
// exchange and keeps the member), formatted into it.
template <typename T, typename Parse>
void exchange_number(CDataExchange* dx, int id, T& value, Parse parse, LPCWSTR fmt, LPCWSTR failText) {
  HWND h = dx->PrepareCtrl(id);
  if (!h) return;
  if (dx->m_bSaveAndValidate) {
    CString text;
    CWnd::FromHandle(h)->GetWindowText(text);
    T v{};
    if (!parse(text, &v)) {
      dx->Fail(failText);
      return;
    }
    value = v;
  } else {
    CString text;
    text.Format(fmt, value);
    DDX_Text(dx, id, text);
  }
}

// The bounds travel as long long, so one parser serves int, UINT and long, and the cast after the
// range check cannot change the value. For UINT the lower bound 0 refuses -1 instead of wrapping
// it.
template <typename T>
void exchange_integer(CDataExchange* dx, int id, T& value, long long lo, long long hi, LPCWSTR fmt) {
  auto parse = [lo, hi](const CString& text, T* out) {
    long long v = 0;
    if (!parse_long(text, lo, hi, &v)) return false;
    *out = static_cast<T>(v);
    return true;
  };
  exchange_number(dx, id, value, parse, fmt, L"Please enter an integer.");
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) {
  exchange_integer(dx, id, value, -2147483648LL, 2147483647LL, L"%d");
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) { exchange_integer(dx, id, value, 0, 4294967295LL, L"%u"); }

void DDX_Text(CDataExchange* dx, int id, long& value) {
  exchange_integer(dx, id, value, -2147483648LL, 2147483647LL, L"%ld");
}

void DDX_Text(CDataExchange* dx, int id, double& value) {
  auto parse = [](const CString& text, double* out) {
    CString t = text;
    std::string s = t.Trim().ToAnsi();
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s.c_str(), &end);
    // On an empty string strtod leaves end at the terminator, so without the empty test a blank
    // text would read as 0.
    if (s.empty() || errno || !end || *end) return false;
    *out = v;
    return true;
  };
  exchange_number(dx, id, value, parse, L"%g", L"Please enter a number.");
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The control stays attached after the first exchange, so later calls in either direction pass
  // over it.
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  if (h) control.Attach(h);
}

namespace {

// A value a control keeps behind a get and a set message.
void exchange_state(CDataExchange* dx, int id, int& value, UINT getMsg, UINT setMsg) {
  HWND h = dx->PrepareCtrl(id);
  if (!h) return;
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessage(h, getMsg, 0, 0));
  else
    ::SendMessage(h, setMsg, static_cast<WPARAM>(value), 0);
}

}  // namespace

void DDX_Check(CDataExchange* dx, int id, int& value) { exchange_state(dx, id, value, BM_GETCHECK, BM_SETCHECK); }

// The id names the first button of a group, which runs to the next sibling with WS_GROUP. The
// index counts radio buttons only: for buttons 1002 and 1003, a checked 1003 reads as 1. None
// checked reads as -1, and writing -1 unchecks them all.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  if (!first) return;
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND h = first; h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    DWORD style = static_cast<DWORD>(::GetWindowLong(h, GWL_STYLE));
    if (h != first && (style & WS_GROUP)) break;
    DWORD kind = style & BS_TYPEMASK;
    if (kind != BS_RADIOBUTTON && kind != BS_AUTORADIOBUTTON) continue;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessage(h, BM_GETCHECK, 0, 0) == BST_CHECKED && value < 0) value = index;
    } else {
      ::SendMessage(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) { exchange_state(dx, id, value, CB_GETCURSEL, CB_SETCURSEL); }

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (!h) return;
  auto* combo = static_cast<CComboBox*>(CWnd::FromHandle(h));
  if (dx->m_bSaveAndValidate) {
    int sel = combo->GetCurSel();
    if (sel >= 0)
      combo->GetLBText(sel, value);
    else
      value.Empty();
  } else {
    // A text that is not in the list gives CB_ERR, and selecting that leaves the combo with no
    // selection.
    combo->SetCurSel(combo->FindStringExact(-1, value));
  }
}
