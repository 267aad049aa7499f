#include "common.h"

TWnd::TWnd() : m_hWnd(nullptr), m_hParent(nullptr) {}

TWnd::~TWnd() {
  // A window that outlives its object would call into freed memory.
  if (m_hWnd) {
    SetWindowLongPtr(m_hWnd, GWL_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
}

void TWnd::PreCreate() {}

LRESULT TWnd::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND hwnd = m_hWnd;
  if (msg == WM_NCDESTROY || msg == WM_DESTROY) {
    // The platform may send no WM_NCDESTROY: the binding ends with WM_DESTROY.
    SetWindowLongPtr(hwnd, GWL_USERDATA, 0);
    m_hWnd = nullptr;
    m_hParent = nullptr;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT TWnd::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) { return ProcessMessage(msg, wParam, lParam); }

LRESULT CALLBACK TWnd::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TWnd*>(GetWindowLongPtr(hwnd, GWL_USERDATA));
  if (!self && msg == WM_CREATE) {
    // The object arrives with the creation parameters; its handle is stored
    // before it sees WM_CREATE, so what it makes then can name the window.
    auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
    self = cs ? static_cast<TWnd*>(cs->lpCreateParams) : nullptr;
    if (self) {
      self->m_hWnd = hwnd;
      self->m_hParent = cs->hwndParent;
      SetWindowLongPtr(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  }
  if (!self || self->m_hWnd != hwnd) return DefWindowProc(hwnd, msg, wParam, lParam);
  return self->WndProc(msg, wParam, lParam);
}

HWND TWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int cx, int cy,
                    HWND parent, HMENU menu, HINSTANCE instance) {
  if (m_hWnd) return nullptr;  // one window per object
  WNDCLASS wc{};
  if (!GetClassInfo(instance, className, &wc)) {
    wc.lpfnWndProc = StaticWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = className;
    if (!RegisterClass(&wc) && !GetClassInfo(instance, className, &wc)) return nullptr;
  }
  PreCreate();
  HWND h = CreateWindowEx(exStyle, className, title, style, x, y, cx, cy, parent, menu, instance, this);
  if (!h) {
    m_hWnd = nullptr;
    m_hParent = nullptr;
  }
  return h;
}
