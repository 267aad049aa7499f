// CWnd: a C++ object joined to one window of the platform. The object finds
// its window in m_hWnd and the window finds its object through the class
// library's handle map, so a window's messages reach the object's virtual
// WindowProc, which runs the message map and then the default processing.
//
// Windows made by the class library (dialogs, and any CWnd::CreateEx) run
// through WindowProc; controls run their own window procedures and are joined
// to objects only to be driven (Attach, DDX_Control, FromHandle).
#pragma once

#include <windows.h>

#include "cl_msgmap.h"
#include "cl_string.h"

class CWnd {
 public:
  CWnd();
  // Destroys the window when it still exists.
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT

  // ---- the handle map ----
  // The object joined to hwnd; for a window without one, a temporary object
  // of the control's kind (CButton, CEdit, CStatic, CComboBox, else CWnd)
  // that lives until the window is destroyed. NULL for NULL.
  static CWnd* FromHandle(HWND hwnd);
  // The object joined to hwnd, or NULL.
  static CWnd* FromHandlePermanent(HWND hwnd);
  // Joins this object to hwnd (FALSE when this object or hwnd is taken).
  BOOL Attach(HWND hwnd);
  HWND Detach();

  // ---- creation and destruction ----
  // Creates a window of the class library's own window class (or className)
  // that runs through this object's WindowProc.
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                HWND parent, UINT id = 0);
  virtual BOOL DestroyWindow();

  // ---- messages ----
  // Runs the message map, then DefWindowProc for what it did not handle.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The processing a message gets when no entry handles it.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Looks the message up in the message maps; TRUE when an entry handled it.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // WM_COMMAND: (notification code << 16 | id, control window).
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // After WM_NCDESTROY, when the object has let go of its window: the place
  // for an object that deletes itself.
  virtual void PostNcDestroy() {}
  // Runs the default processing of the message being handled.
  LRESULT Default();

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
  }

  // ---- text ----
  void SetWindowText(LPCWSTR text);
  // The whole text (edits longer than the platform's title too).
  void GetWindowText(CString& text) const;
  int GetWindowText(LPWSTR buf, int max) const;
  int GetWindowTextLength() const;

  // ---- dialog items ----
  CWnd* GetDlgItem(int id) const;
  void SetDlgItemText(int id, LPCWSTR text);
  int GetDlgItemText(int id, CString& text) const;
  int GetDlgItemText(int id, LPWSTR buf, int max) const;
  // An integer item; *ok (when given) tells whether the text was a number.
  UINT GetDlgItemInt(int id, BOOL* ok = nullptr, BOOL isSigned = TRUE) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  // Checks id and unchecks the other buttons of first..last.
  void CheckRadioButton(int first, int last, int id);
  // The checked button of first..last, 0 when none.
  int GetCheckedRadioButton(int first, int last) const;
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

  // ---- place, state, relations ----
  BOOL ShowWindow(int cmd);
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);
  void MoveWindow(const RECT* r, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* SetFocus();
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }

  // ---- timers ----
  UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, ms, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

  // ---- icons ----
  HICON SetIcon(HICON icon, BOOL big);
  HICON GetIcon(BOOL big) const;

  // ---- boxes ----
  int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK);

  // ---- data exchange ----
  // Moves data between members and controls: FALSE = to the controls,
  // TRUE = from them (and checks). FALSE when a check failed.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* dx) {}

  // ---- handlers a message map may name ----
  void OnTimer(UINT_PTR id) { Default(); }
  void OnDestroy() { Default(); }
  void OnPaint() { Default(); }
  void OnClose() { Default(); }
  void OnShowWindow(BOOL show, UINT status) { Default(); }
  BOOL OnCopyData(CWnd* from, COPYDATASTRUCT* data) { return static_cast<BOOL>(Default()); }

  // The window procedure of the class library's windows.
  static LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  // The message being handled (for Default).
  struct CurrentMsg {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  CurrentMsg m_current{};
  HICON m_hIconBig = nullptr;
  HICON m_hIconSmall = nullptr;

 private:
  friend void cl_window_gone(HWND hwnd);
  void OnNcDestroyed();
};

// The class library's window class name (registered on first use).
#define CL_WND_CLASS L"ClassLibWnd"

// The library's own messages to its windows.
#define WM_CL_FIRST 0x0360
