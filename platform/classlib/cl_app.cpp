// CWinApp: the program's one application object, its start-up and loop, the
// icon table, and the program's message boxes.
#include "cl_app.h"

#include <map>
#include <mutex>

#include "cl_internal.h"

namespace {

// Set by the constructor and cleared by the destructor of the same object; if several are made,
// the last one constructed counts.
CWinApp* g_app = nullptr;
bool g_running = false;  // the application's message loop runs

struct Icons {
  std::mutex mu;
  // Points into the tables given to cl_icon_table, which must therefore outlive their use here.
  std::map<UINT, const CL_ICON*> byId;
};

Icons& icons() {
  // Allocated once and never deleted, so the table is still usable while other static objects are
  // being destroyed.
  static Icons* i = new Icons;
  return *i;
}

std::wstring program_name() {
  wchar_t path[MAX_PATH] = {0};
  GetModuleFileName(nullptr, path, MAX_PATH);
  std::wstring p(path);
  size_t slash = p.find_last_of(L"\\/");
  if (slash != std::wstring::npos) p.erase(0, slash + 1);
  size_t dot = p.rfind(L'.');
  // "\Apps\player.exe" becomes "player"; a dot in first place is kept, so the name cannot become
  // empty through it.
  if (dot != std::wstring::npos && dot > 0) p.erase(dot);
  return p;
}

}  // namespace

CWinApp::CWinApp(LPCWSTR appName) {
  g_app = this;
  m_name = appName ? appName : L"";
  // Points into m_name's own buffer, so changing m_name would need this pointer set again.
  m_pszAppName = m_name.c_str();
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
  m_key = key ? key : L"";
  m_pszRegistryKey = m_key.c_str();
  m_pszProfileName = m_pszAppName;
}

HICON CWinApp::LoadIcon(UINT id) const {
  auto& t = icons();
  std::lock_guard<std::mutex> g(t.mu);
  auto it = t.byId.find(id);
  // The handle is the address of the CL_ICON entry in disguise, which AfxDrawIcon casts back; it
  // is not a system icon.
  return it == t.byId.end() ? nullptr : reinterpret_cast<HICON>(const_cast<CL_ICON*>(it->second));
}

int CWinApp::Run() {
  g_running = true;
  MSG msg;
  int code = 0;
  for (;;) {
    BOOL r = GetMessage(&msg, nullptr, 0, 0);
    // GetMessage gives 0 for WM_QUIT, whose wParam is the exit code, and -1 for an error, which
    // does not end the loop.
    if (r == 0) {
      code = static_cast<int>(msg.wParam);
      break;
    }
    if (r == -1) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // Cleared before ExitInstance, so a main window that goes away in there posts no further quit
  // message.
  g_running = false;
  m_nExitCode = code;
  return ExitInstance();
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int show) {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  app->m_hInstance = instance;
  app->m_lpCmdLine = cmdLine;
  app->m_nCmdShow = show;
  // A start-up that returns FALSE skips the loop, yet ExitInstance still runs and supplies the
  // result.
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}

// ---- boxes --------------------------------------------------------------------------

namespace cl {

LPCWSTR app_title() {
  static std::wstring fallback;
  if (g_app && g_app->m_pszAppName && *g_app->m_pszAppName) return g_app->m_pszAppName;
  // Kept in a static string so that the returned pointer stays valid after the call.
  if (fallback.empty()) fallback = program_name();
  return fallback.c_str();
}

void main_window_gone(CWnd* wnd) {
  if (!g_app || g_app->m_pMainWnd != wnd) return;
  // The end of the main window ends a running loop.
  if (g_running) PostQuitMessage(0);
}

HWND top_level_of(HWND hwnd) {
  while (hwnd && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) && GetParent(hwnd)) hwnd = GetParent(hwnd);
  return hwnd;
}

void draw_icon(HDC dc, int x, int y, HICON icon, int size) { AfxDrawIcon(dc, x, y, icon, size); }

}  // namespace cl

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  HWND owner = GetActiveWindow();
  if (!owner && AfxGetMainWnd()) owner = AfxGetMainWnd()->m_hWnd;
  return MessageBox(owner, text ? text : L"", cl::app_title(), type);
}

int AfxMessageBox(UINT textId, UINT type, UINT) {
  CString text;
  text.LoadString(textId);
  return AfxMessageBox(text, type, 0);
}

// ---- icons ------------------------------------------------------------------------

void cl_icon_table(const CL_ICON* list, int count) {
  auto& t = icons();
  std::lock_guard<std::mutex> g(t.mu);
  // A later entry with the same id replaces the earlier one.
  for (int i = 0; list && i < count; ++i) t.byId[list[i].id] = &list[i];
}

void AfxDrawIcon(HDC dc, int x, int y, HICON icon, int size) {
  auto* entry = reinterpret_cast<const CL_ICON*>(icon);
  if (!dc || !entry || !entry->draw || size <= 0) return;
  // Drawn off-screen at (0, 0), then copied into place.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, size, size);
  HGDIOBJ old = SelectObject(mem, bmp);
  // The present background is copied in first, so pixels the icon does not draw keep what was on
  // the screen.
  BitBlt(mem, 0, 0, size, size, dc, x, y, SRCCOPY);
  entry->draw(mem, size);
  BitBlt(dc, x, y, size, size, mem, 0, 0, SRCCOPY);
  // The bitmap has to be out of the DC before it can be deleted.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
}
