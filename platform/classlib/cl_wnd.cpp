// CWnd: the handle map, the window procedure of the class library's windows,
// message-map dispatch and the thin wrappers over the window calls.
#include "cl_wnd.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "cl_controls.h"
#include "cl_ddx.h"
#include "cl_internal.h"

namespace {

// Joins window handles to CWnd objects and carries window messages to their member functions. The
// permanent map points to objects that created or attached a window; the temporary map owns the
// wrappers FromHandle() makes for other windows. AfxWndProc finds the object, WindowProc() notes
// the message and OnWndMsg() searches the message maps, with DefWindowProc() for what is left.
// WM_NCDESTROY ends the join through cl_window_gone(). Both maps are guarded by mu, which is not
// recursive, so code that may come back to the maps has to run outside the lock.
struct HandleMap {
  std::mutex mu;
  std::unordered_map<HWND, CWnd*> permanent;
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};

HandleMap& handles() {
  static HandleMap* m = new HandleMap;  // outlives static destruction
  return *m;
}

// The object whose window is being created on this thread: joined to the
// window at its first message.
thread_local CWnd* t_creating = nullptr;

// Picks the wrapper's type by window class, so that a caller can use a control's wrapper as that
// control. Window class names ignore case, hence the comparison. The caller owns the result.
CWnd* make_temporary(HWND hwnd) {
  wchar_t cls[64] = {0};
  ::GetClassName(hwnd, cls, 64);
  if (!_wcsicmp(cls, WC_BUTTON)) return new CButton;
  if (!_wcsicmp(cls, WC_EDIT)) return new CEdit;
  if (!_wcsicmp(cls, WC_STATIC)) return new CStatic;
  if (!_wcsicmp(cls, WC_COMBOBOX)) return new CComboBox;
  return new CWnd;
}

}  // namespace

namespace cl {

void ensure_wnd_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = CWnd::AfxWndProc;
    wc.lpszClassName = CL_WND_CLASS;
    ::RegisterClass(&wc);
    // Registered together with the library's own class, so the first CreateEx() of any kind makes
    // the control classes available too.
    register_control_classes();
  });
}

void set_creating(CWnd* wnd) { t_creating = wnd; }

}  // namespace cl

// A window is gone: its object lets go of it (and may delete itself), or its
// temporary object is deleted.
void cl_window_gone(HWND hwnd) {
  CWnd* wnd = nullptr;
  std::unique_ptr<CWnd> temp;
  {
    auto& m = handles();
    std::lock_guard<std::mutex> g(m.mu);
    auto it = m.permanent.find(hwnd);
    if (it != m.permanent.end()) {
      wnd = it->second;
      m.permanent.erase(it);
    }
    auto t = m.temporary.find(hwnd);
    if (t != m.temporary.end()) {
      temp = std::move(t->second);
      m.temporary.erase(t);
    }
  }
  // With its handle cleared, the wrapper's destructor returns at once when temp goes out of scope.
  if (temp) temp->m_hWnd = nullptr;
  // Runs after the lock is released, since the object may delete itself here and its destructor
  // can take the same mutex. OnNcDestroyed() comes last, and wnd must not be touched after it.
  if (wnd) {
    cl::main_window_gone(wnd);
    wnd->OnNcDestroyed();
  }
}

CWnd::CWnd() = default;

CWnd::~CWnd() {
  HWND h = m_hWnd;
  if (!h) return;
  bool owned = false;
  {
    auto& m = handles();
    std::lock_guard<std::mutex> g(m.mu);
    auto it = m.permanent.find(h);
    // The check against this matters for a temporary wrapper: another object may be joined to the
    // same handle, and its entry has to stay.
    if (it != m.permanent.end() && it->second == this) {
      // Removed before the window is destroyed, so AfxWndProc no longer finds this half-destroyed
      // object for the last messages.
      m.permanent.erase(it);
      owned = reinterpret_cast<WNDPROC>(::GetWindowLongPtr(h, GWL_WNDPROC)) == AfxWndProc;
    }
  }
  m_hWnd = nullptr;
  // A window of the class library dies with its object; its last messages
  // get the default processing. A control only lets go.
  if (owned && ::IsWindow(h)) ::DestroyWindow(h);
}

void CWnd::OnNcDestroyed() {
  // Cleared first, so that an override of PostNcDestroy() can delete the object without its
  // destructor looking for a window.
  m_hWnd = nullptr;
  PostNcDestroy();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& m = handles();
  std::lock_guard<std::mutex> g(m.mu);
  auto it = m.permanent.find(hwnd);
  return it == m.permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  // A joined object takes precedence over a temporary wrapper, even if the wrapper was made
  // earlier.
  if (CWnd* p = FromHandlePermanent(hwnd)) return p;
  auto& m = handles();
  {
    std::lock_guard<std::mutex> g(m.mu);
    auto it = m.temporary.find(hwnd);
    if (it != m.temporary.end()) return it->second.get();
  }
  if (!::IsWindow(hwnd)) return nullptr;
  // Made outside the lock and declared before it. If the wrapper turns out not to be needed, it is
  // deleted only after the mutex is free, which its destructor needs.
  std::unique_ptr<CWnd> t(make_temporary(hwnd));
  t->m_hWnd = hwnd;
  std::lock_guard<std::mutex> g(m.mu);
  // Windows of other programs never tell this one that they are gone: their
  // objects go when a later look finds the window missing.
  if (m.temporary.size() >= 64) {
    for (auto it = m.temporary.begin(); it != m.temporary.end();)
      it = ::IsWindow(it->first) ? std::next(it) : m.temporary.erase(it);
  }
  auto& slot = m.temporary[hwnd];
  // Another thread may have added a wrapper for this window since the first look; that one is kept
  // and t is dropped.
  if (!slot) slot = std::move(t);
  return slot.get();
}

BOOL CWnd::Attach(HWND hwnd) {
  // One object holds at most one window, and below, one window joins at most one object.
  if (!hwnd || m_hWnd) return FALSE;
  auto& m = handles();
  std::lock_guard<std::mutex> g(m.mu);
  if (m.permanent.count(hwnd)) return FALSE;
  m.permanent[hwnd] = this;
  m_hWnd = hwnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (!h) return nullptr;
  auto& m = handles();
  std::lock_guard<std::mutex> g(m.mu);
  auto it = m.permanent.find(h);
  // The window itself lives on; only the join is undone.
  if (it != m.permanent.end() && it->second == this) m.permanent.erase(it);
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                    HWND parent, UINT id) {
  if (m_hWnd) return FALSE;
  cl::ensure_wnd_class();
  // CreateWindowEx sends messages before it returns the handle, so AfxWndProc needs this to know
  // whose window they belong to.
  t_creating = this;
  HWND h = ::CreateWindowEx(exStyle, className ? className : CL_WND_CLASS, windowName, style, x, y, cx, cy, parent,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  // Still set if the creation failed early or the class has its own window procedure; left so, the
  // next library window on this thread would join this object.
  t_creating = nullptr;
  if (h && !m_hWnd) Attach(h);  // a window of another class
  return h != nullptr;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT CALLBACK CWnd::AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = FromHandlePermanent(hwnd);
  if (!wnd && t_creating && !t_creating->m_hWnd) {
    wnd = t_creating;
    // Cleared at once, so a window created while this message is handled does not take the same
    // object.
    t_creating = nullptr;
    wnd->Attach(hwnd);
  }
  if (!wnd) {
    LRESULT r = ::DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) cl_window_gone(hwnd);
    return r;
  }
  LRESULT r = wnd->WindowProc(message, wParam, lParam);
  // wnd may be deleted by this call, so the result is already held in r.
  if (message == WM_NCDESTROY) cl_window_gone(hwnd);
  return r;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages nest when a handler sends another one to the same window. Restoring the outer message
  // lets Default() still pass on the right one afterwards.
  CurrentMsg saved = m_current;
  m_current = CurrentMsg{message, wParam, lParam};
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  m_current = saved;
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETICON: {
      HICON& slot = wParam == ICON_BIG ? m_hIconBig : m_hIconSmall;
      // The old icon goes back to the caller; neither icon is destroyed here.
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      if (GetStyle() & WS_CAPTION) Invalidate(FALSE);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? m_hIconBig : m_hIconSmall);
    default:
      return ::DefWindowProc(m_hWnd, message, wParam, lParam);
  }
}

// Meaningful only inside a handler: it passes on the message being handled with its original
// parameters, not any the handler has changed.
LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, AfxSig_end, AfxPmsg()}};
  // The end of every map chain: the null base stops the walk over classes, and the AfxSig_end
  // entry stops the walk over entries.
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

namespace {

// Calls an entry's member function with the message's parameters.
LRESULT call_entry(CWnd* wnd, const AFX_MSGMAP_ENTRY& e, UINT message, WPARAM wParam, LPARAM lParam) {
  // nSig decides which member of pfn is called, so an entry's signature must fit its handler.
  // Handlers without a result answer the message with 0.
  switch (e.nSig) {
    case AfxSig_vv:
    case AfxSig_vPaint:
    case AfxSig_vClose:
      (wnd->*e.pfn.vv)();
      return 0;
    case AfxSig_vw:
      (wnd->*e.pfn.vw)(LOWORD(wParam));
      return 0;
    case AfxSig_vt:
      (wnd->*e.pfn.vt)(static_cast<UINT_PTR>(wParam));
      return 0;
    case AfxSig_lwl:
      return (wnd->*e.pfn.lwl)(wParam, lParam);
    case AfxSig_bWCDS:
      return (wnd->*e.pfn.bWCDS)(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),
                                 reinterpret_cast<COPYDATASTRUCT*>(lParam));
    case AfxSig_vbw:
      (wnd->*e.pfn.vbw)(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
      return 0;
    case AfxSig_end:
      break;
  }
  return 0;
}

}  // namespace

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  // Goes from the most derived class to its bases and stops at the first match, so a derived
  // class's entry hides one of its base for the same command.
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
      // One entry can cover a range: with nID 100 and nLastID 105 it takes id 103, provided the
      // notification code is equal too.
      if (e->nMessage != WM_COMMAND || e->nCode != code || id < e->nID || id > e->nLastID) continue;
      call_entry(this, *e, WM_COMMAND, wParam, lParam);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  if (message == WM_COMMAND) return OnCommand(wParam, lParam);
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
      // Command entries match by id and code and belong to OnCommand() alone.
      if (e->nMessage == WM_COMMAND) continue;
      // A registered message gets its number at run time, so the entry points to a variable that
      // is read at each dispatch. While that is 0 the entry matches nothing, not even message 0.
      bool match = e->pRegMsg ? (*e->pRegMsg != 0 && *e->pRegMsg == message) : e->nMessage == message;
      if (!match) continue;
      *result = call_entry(this, *e, message, wParam, lParam);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- text ----------------------------------------------------------------------

void CWnd::SetWindowText(LPCWSTR text) { ::SetWindowText(m_hWnd, text ? text : L""); }

void CWnd::GetWindowText(CString& text) const {
  // Controls answer WM_GETTEXT with their whole text; other windows have
  // their title. A window of another program only has its title: a buffer
  // address means nothing there.
  DWORD pid = 0;
  ::GetWindowThreadProcessId(m_hWnd, &pid);
  // A length of 0 sends windows of other processes, as well as empty texts, down the path that
  // reads the title, of at most 255 characters.
  int n = pid == ::GetCurrentProcessId() ? static_cast<int>(::SendMessage(m_hWnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
  if (n <= 0) {
    wchar_t buf[256];
    ::GetWindowText(m_hWnd, buf, 256);
    text = buf;
    return;
  }
  LPWSTR p = text.GetBuffer(n + 1);
  n = static_cast<int>(::SendMessage(m_hWnd, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(p)));
  // Sets the length to what was really copied, which may be less than the length asked for before.
  text.ReleaseBuffer(n >= 0 ? n : 0);
}

int CWnd::GetWindowText(LPWSTR buf, int max) const {
  if (!buf || max <= 0) return 0;
  CString s;
  GetWindowText(s);
  // max counts the terminator: with max 4, "abcdef" gives "abc" and returns 3.
  int n = std::min(s.GetLength(), max - 1);
  wmemcpy(buf, s.GetString(), static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

int CWnd::GetWindowTextLength() const {
  CString s;
  GetWindowText(s);
  return s.GetLength();
}

// ---- dialog items ----------------------------------------------------------------

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

void CWnd::SetDlgItemText(int id, LPCWSTR text) {
  if (HWND h = ::GetDlgItem(m_hWnd, id)) ::SetWindowText(h, text ? text : L"");
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  text.Empty();
  if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
  return text.GetLength();
}

int CWnd::GetDlgItemText(int id, LPWSTR buf, int max) const {
  CWnd* item = GetDlgItem(id);
  if (!item) {
    // A missing item still leaves a terminated empty text, as long as there is room for it.
    if (buf && max > 0) buf[0] = 0;
    return 0;
  }
  return item->GetWindowText(buf, max);
}

// Reads the item's text as a decimal number. Empty text, a lone minus, a plus sign, other
// characters and values out of range give 0, so only ok tells a failure from a real 0.
UINT CWnd::GetDlgItemInt(int id, BOOL* ok, BOOL isSigned) const {
  CString s;
  GetDlgItemText(id, s);
  s.Trim();
  const wchar_t* p = s.GetString();
  bool neg = false;
  if (isSigned && *p == L'-') {
    neg = true;
    ++p;
  }
  bool digits = *p != 0;
  unsigned long long v = 0;
  for (; *p; ++p) {
    // Checking v before the next digit keeps it far below the 64-bit limit, however long the text
    // is.
    if (*p < L'0' || *p > L'9' || v > 0xFFFFFFFFull) {
      digits = false;
      break;
    }
    v = v * 10 + static_cast<unsigned>(*p - L'0');
  }
  // Signed values reach 2147483647, or 2147483648 behind a minus sign; unsigned ones reach
  // 4294967295.
  if (digits && v > (isSigned ? 0x7FFFFFFFull + (neg ? 1 : 0) : 0xFFFFFFFFull)) digits = false;
  if (ok) *ok = digits ? TRUE : FALSE;
  if (!digits) return 0;
  // A negative value comes back as its two's complement: "-5" gives 0xFFFFFFFB, which a cast to
  // int turns back into -5.
  return neg ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
  CString s;
  if (isSigned)
    s.Format(L"%d", static_cast<int>(value));
  else
    s.Format(L"%u", value);
  SetDlgItemText(id, s);
}

void CWnd::CheckDlgButton(int id, UINT check) {
  if (HWND h = ::GetDlgItem(m_hWnd, id)) ::SendMessage(h, BM_SETCHECK, check, 0);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
  HWND h = ::GetDlgItem(m_hWnd, id);
  // A missing button reads the same as an unchecked one.
  return h ? static_cast<UINT>(::SendMessage(h, BM_GETCHECK, 0, 0)) : 0;
}

void CWnd::CheckRadioButton(int first, int last, int id) {
  // The group has to have consecutive ids. Ids without a control are skipped, and an id outside
  // the range unchecks the whole group.
  for (int i = first; i <= last; ++i) CheckDlgButton(i, i == id ? BST_CHECKED : BST_UNCHECKED);
}

int CWnd::GetCheckedRadioButton(int first, int last) const {
  for (int i = first; i <= last; ++i)
    if (IsDlgButtonChecked(i) == BST_CHECKED) return i;
  return 0;
}

// ---- place and state ----------------------------------------------------------------

BOOL CWnd::ShowWindow(int cmd) { return cl::show_window(m_hWnd, cmd); }

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }

void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL repaint) {
  // Has to come before the move, while the window still covers the place it is leaving.
  cl::invalidate_behind(m_hWnd);
  ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
  if (repaint) Invalidate();
}

void CWnd::MoveWindow(const RECT* r, BOOL repaint) {
  if (r) MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  if (!(flags & (SWP_NOMOVE | SWP_NOSIZE))) cl::invalidate_behind(m_hWnd);
  BOOL ok = ::SetWindowPos(m_hWnd, after ? after->m_hWnd : HWND_TOP, x, y, cx, cy, flags);
  if (!(flags & SWP_NOREDRAW)) Invalidate();
  return ok;
}

// Returns the object of the window that had the focus before, which may be a temporary wrapper, or
// null if there was none.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

// ---- icons and boxes ----------------------------------------------------------------

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  // Sent as a message so that a message-map entry can see it; otherwise DefWindowProc() stores the
  // icon and returns the one it replaces.
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const {
  return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
  return ::MessageBox(m_hWnd, text, caption ? caption : cl::app_title(), type);
}

// ---- data exchange -------------------------------------------------------------------

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  // The exchange itself is up to DoDataExchange(); a failure noted in dx on the way becomes the
  // FALSE returned here.
  DoDataExchange(&dx);
  return dx.m_bFailed ? FALSE : TRUE;
}
