// The application object of a dialog program, the program's resources drawn
// in code (icons; strings and dialogs have their own tables), and the boxes.
//
// A program defines one global object of its CWinApp subclass; the class
// library's WinMain (the classlib_main library) runs its InitInstance, then
// its message loop when InitInstance returned TRUE, then ExitInstance.
#pragma once

#include "cl_dialog.h"

class CWinApp {
 public:
  explicit CWinApp(LPCWSTR appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Start-up; FALSE ends the program at once (after ExitInstance).
  virtual BOOL InitInstance() { return TRUE; }
  // The message loop (until WM_QUIT), then ExitInstance.
  virtual int Run();
  // The program's exit code.
  virtual int ExitInstance() { return m_nExitCode; }

  // Names the settings key of the program. Nothing is stored under it.
  void SetRegistryKey(LPCWSTR key);
  // Icon id of the program's icon table, NULL when it has none.
  HICON LoadIcon(UINT id) const;

  CWnd* m_pMainWnd = nullptr;  // the window whose end ends the loop
  LPCWSTR m_pszAppName;        // the program's name (box captions)
  LPCWSTR m_pszRegistryKey = nullptr;
  LPCWSTR m_pszProfileName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPWSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  int m_nExitCode = 0;

 private:
  std::wstring m_name;
  std::wstring m_key;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Runs the program's application object (WinMain of classlib_main).
int AfxWinMain(HINSTANCE instance, HINSTANCE prev, LPWSTR cmdLine, int show);

// A modal box over the active window of the program, captioned with the
// program's name. The id form takes its text from the string table.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = (UINT)-1);

// Icons drawn by the program: draw paints the icon into a size x size area
// at (0, 0) of dc (size is 32 for the big icon, 16 for the small one).
struct CL_ICON {
  UINT id;
  void (*draw)(HDC dc, int size);
};
// Registers the program's icon table (the array must live as long as the
// program).
void cl_icon_table(const CL_ICON* icons, int count);
// Draws icon at x, y in size x size pixels.
void AfxDrawIcon(HDC dc, int x, int y, HICON icon, int size);
