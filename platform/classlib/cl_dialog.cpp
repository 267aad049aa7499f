// CDialog: windows from templates, the modal run, modeless pages, the
// dialog's default processing and its painting (face, caption bar with the
// small icon and, with WS_SYSMENU, the close box, then the controls above it).
#include "cl_dialog.h"

#include "cl_app.h"
#include "cl_internal.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, OnInitDialogMsg)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

// Picks the given parent if it has a window, otherwise the program's main window. A dialog that is
// itself the main window must not become its own owner.
HWND CDialog::OwnerFor(CWnd* parent) const {
  if (parent && parent->m_hWnd) return parent->m_hWnd;
  CWnd* main = AfxGetMainWnd();
  if (main && main != this && main->m_hWnd) return main->m_hWnd;
  return nullptr;
}

BOOL CDialog::CreateFromTemplate(const CL_DLGTEMPLATE* t, HWND owner) {
  RECT r = cl::map_dialog_item(t->x, t->y, t->cx, t->cy);
  // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared; a dialog
  // with only a border gets no caption bar.
  m_bCaption = (t->style & WS_CAPTION) == WS_CAPTION;
  int top = m_bCaption ? cl::kCaptionH : 0;
  // The caption bar is drawn inside the client area, so the window grows by its height and each
  // control moves down by the same amount. A template mapped to 446 pixels with a 24 pixel bar
  // makes a window 470 high.
  int w = r.right - r.left, h = r.bottom - r.top + top;
  int x = r.left, y = r.top;
  if (t->style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  }
  // The window is made hidden, so nothing shows until the controls exist and WM_INITDIALOG has
  // run. The callers show it afterwards, unless the dialog has already ended.
  DWORD style = t->style & ~static_cast<DWORD>(WS_VISIBLE);
  if (!CreateEx(t->exStyle, CL_WND_CLASS, t->caption ? t->caption : L"", style, x, y, w, h, owner)) return FALSE;
  for (int i = 0; i < t->count; ++i) {
    const CL_DLGITEM& it = t->items[i];
    RECT ir = cl::map_dialog_item(it.x, it.y, it.cx, it.cy);
    HWND c = ::CreateWindowEx(it.exStyle, it.className, it.text ? it.text : L"", it.style | WS_CHILD, ir.left,
                              ir.top + top, ir.right - ir.left, ir.bottom - ir.top, m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(it.id)), nullptr, nullptr);
    if (!c) ::OutputDebugString(L"dialog control could not be made\n");
  }
  if (!m_hWnd) return FALSE;  // ended during creation
  // A result of FALSE means the handler has placed the focus itself. The handler may also have
  // destroyed the window, hence the second test.
  if (SendMessage(WM_INITDIALOG, 0, 0) && m_hWnd) {
    // The focus goes to the first enabled, visible control that takes it.
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      LONG s = ::GetWindowLong(c, GWL_STYLE);
      if ((s & WS_TABSTOP) && (s & WS_VISIBLE) && !(s & WS_DISABLED)) {
        ::SetFocus(c);
        break;
      }
    }
  }
  return m_hWnd != nullptr;
}

INT_PTR CDialog::DoModal() {
  const CL_DLGTEMPLATE* t = cl_find_dialog(m_nIDTemplate);
  if (!t || m_hWnd) return -1;
  HWND owner = OwnerFor(m_pParentWnd);
  if (owner) owner = cl::top_level_of(owner);
  m_bModal = true;
  m_bEnded = false;
  // This result stands if the window is destroyed without a call to EndDialog.
  m_nModalResult = -1;
  bool disabled = false;
  if (!CreateFromTemplate(t, owner)) {
    m_bModal = false;
    if (m_hWnd) DestroyWindow();
    return m_bEnded ? m_nModalResult : -1;
  }
  if (!m_bEnded) {
    // Only an owner that was enabled is disabled here and enabled again later, so a nested run
    // does not wake an owner that an outer run has disabled.
    if (owner && ::IsWindowEnabled(owner)) {
      ::EnableWindow(owner, FALSE);
      disabled = true;
    }
    ShowWindow(SW_SHOW);
    MSG msg;
    while (!m_bEnded && m_hWnd) {
      if (!::GetMessage(&msg, nullptr, 0, 0)) {
        // The program is asked to end: end the run and pass the request on.
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        if (!m_bEnded) m_nModalResult = -1;
        break;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }
  // The owner is enabled before the dialog goes, so that it can take activation when WM_DESTROY
  // brings it to the front.
  if (disabled) ::EnableWindow(owner, TRUE);
  if (m_hWnd) DestroyWindow();
  m_bModal = false;
  return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  const CL_DLGTEMPLATE* t = cl_find_dialog(templateId);
  if (!t || m_hWnd) return FALSE;
  m_nIDTemplate = templateId;
  if (parent) m_pParentWnd = parent;
  m_bModal = false;
  m_bEnded = false;
  if (!CreateFromTemplate(t, OwnerFor(m_pParentWnd))) return FALSE;
  if ((t->style & WS_VISIBLE) && !m_bEnded) ShowWindow(SW_SHOW);
  return TRUE;
}

// A modal dialog only records its result here; DoModal leaves its loop and destroys the window. A
// modeless one is hidden, and its window lives on until DestroyWindow.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = true;
  if (!m_hWnd) return;
  if (m_bModal)
    PostMessage(WM_NULL);  // wakes the modal run
  else
    ShowWindow(SW_HIDE);
}

// A derived class whose members select a combo item has to fill the list before calling this, as
// the exchange can only select items that exist.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

LRESULT CDialog::OnInitDialogMsg(WPARAM, LPARAM) { return OnInitDialog(); }

// When the exchange fails the dialog stays open, with the focus already on the control that Fail
// was given.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::Paint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (dc) {
    RECT rc;
    GetClientRect(&rc);
    cl::fill(dc, rc, cl::face_colour());
    if (m_bCaption) {
      RECT bar{0, 0, rc.right, cl::kCaptionH};
      cl::fill(dc, bar, RGB(0x08, 0x24, 0x6B));
      int x = 4;
      if (HICON small = m_hIconSmall ? m_hIconSmall : m_hIconBig) {
        cl::draw_icon(dc, x, (cl::kCaptionH - 16) / 2, small, 16);
        x += 20;
      }
      CString title;
      GetWindowText(title);
      ::SelectObject(dc, cl::dialog_font());
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
      RECT box = CloseBoxRect();
      RECT tr{x, 0, (box.right > box.left ? box.left : rc.right) - 4, cl::kCaptionH};
      ::DrawText(dc, title, -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      if (box.right > box.left) {
        cl::fill(dc, box, cl::face_colour());
        cl::frame(dc, box, RGB(0, 0, 0));
        ::SetTextColor(dc, RGB(0, 0, 0));
        ::DrawText(dc, L"X", 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      }
    }
    if (GetStyle() & WS_BORDER) cl::frame(dc, rc, RGB(0, 0, 0));
  }
  ::EndPaint(m_hWnd, &ps);
  // The controls paint after the face, over it.
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    if (::GetWindowLong(c, GWL_STYLE) & WS_VISIBLE) ::InvalidateRect(c, nullptr, TRUE);
}

// An empty rectangle stands for "no close box", which the callers detect by right not being
// greater than left. With a client width of 795 and a bar of 24, the box spans x 773 to 793 and y
// 2 to 22.
RECT CDialog::CloseBoxRect() const {
  RECT box{0, 0, 0, 0};
  if (!m_bCaption || !(GetStyle() & WS_SYSMENU)) return box;
  RECT rc;
  ::GetClientRect(m_hWnd, &rc);
  box = {rc.right - cl::kCaptionH + 2, 2, rc.right - 2, cl::kCaptionH - 2};
  return box;
}

bool CDialog::InCloseBox(LPARAM lParam) const {
  RECT box = CloseBoxRect();
  // The casts to short keep the sign: with the mouse captured, a position left of or above the
  // window is negative and would otherwise read as a large number.
  POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  return box.right > box.left && p.x >= box.left && p.x < box.right && p.y >= box.top && p.y < box.bottom;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      // A tap that starts and ends in the close box closes the dialog, as
      // the caption's X does on the device.
      m_bClosePressed = InCloseBox(lParam);
      // The capture brings the release here even when it happens outside the window, so the
      // pressed state is always resolved by the matching button-up.
      if (m_bClosePressed) ::SetCapture(m_hWnd);
      return CWnd::DefWindowProc(message, wParam, lParam);
    case WM_LBUTTONUP: {
      bool close = m_bClosePressed && InCloseBox(lParam);
      if (m_bClosePressed && ::GetCapture() == m_hWnd) ::ReleaseCapture();
      // Cleared before WM_CLOSE is sent, since no member may be touched after that.
      m_bClosePressed = false;
      if (!close) return CWnd::DefWindowProc(message, wParam, lParam);
      // The dialog may be gone (and this object with it) once closed.
      SendMessage(WM_CLOSE, 0, 0);
      return 0;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, because Paint fills the whole client area itself.
      return 1;
    case WM_CLOSE:
      // Closing takes the same path as a Cancel button, so a derived class's handler for IDCANCEL
      // sees both.
      SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_INITDIALOG:
      return TRUE;
    case WM_DESTROY: {
      // The owner of a dialog that goes from the front comes to the front.
      HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
      if (owner && ::IsWindowVisible(owner) && ::GetForegroundWindow() == m_hWnd) ::SetForegroundWindow(owner);
      return CWnd::DefWindowProc(message, wParam, lParam);
    }
    case WM_ACTIVATE:
      // The control that had the focus gets it back when the dialog is
      // active again (after a box, or another program in front).
      if (LOWORD(wParam) == 0) {
        // Remembered only if the focus is on one of this dialog's own controls, so a focus
        // elsewhere does not overwrite the last good one.
        HWND f = ::GetFocus();
        if (f && ::IsChild(m_hWnd, f)) m_hWndFocus = f;
      } else if (m_hWndFocus && ::IsWindow(m_hWndFocus) && ::IsChild(m_hWnd, m_hWndFocus) &&
                 ::IsWindowEnabled(m_hWndFocus)) {
        ::SetFocus(m_hWndFocus);
      }
      return 0;
    case WM_SETTEXT: {
      LRESULT r = CWnd::DefWindowProc(message, wParam, lParam);
      // The title is painted by the dialog itself, so a new text shows only after a repaint.
      if (m_bCaption) Invalidate(FALSE);
      return r;
    }
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
}
