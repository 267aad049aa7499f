// The class library of the terminal's dialog programs (the service tools):
// application object, windows, dialogs from templates, controls, message
// maps, data exchange, text and boxes. A dialog program includes this header
// and links the classlib and classlib_main libraries.
//
// A dialog program in short (tools/pravik is a whole one):
//
//   // the template, registered before the dialog is made
//   static const CL_DLGITEM kItems[] = {
//       CL_PUSHBUTTON(L"Status", 1006, 10, 10, 50, 14, 0),
//       CL_EDITTEXT(1017, 70, 10, 120, 14, ES_READONLY),
//   };
//   static const CL_DLGTEMPLATE kDialogs[] = {
//       {102, WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 0, 454, 324, L"Quaddle(1.31)", kItems, CL_COUNT(kItems)}};
//
//   class CMyDlg : public CDialog {
//    public:
//     CMyDlg() : CDialog(102) {}
//     BOOL OnInitDialog() override { CDialog::OnInitDialog(); SetTimer(1, 1000); return TRUE; }
//     void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 1017, m_strStatus); }
//     LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
//       if (m == g_uBroadcast) { /* before the message map */ }
//       return CDialog::WindowProc(m, w, l);
//     }
//     void OnStatus() { m_strStatus.Format(L"REG: %d", 1); UpdateData(FALSE); }
//     void OnTimer(UINT_PTR id) { CDialog::OnTimer(id); }
//     CString m_strStatus;
//     DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_BN_CLICKED(1006, OnStatus)
//     ON_WM_TIMER()
//   END_MESSAGE_MAP()
//
//   class CMyApp : public CWinApp {
//     BOOL InitInstance() override {
//       cl_dialog_table(kDialogs, CL_COUNT(kDialogs));
//       CMyDlg dlg;
//       m_pMainWnd = &dlg;
//       dlg.DoModal();
//       return FALSE;  // the program ends with its dialog
//     }
//   };
//   CMyApp theApp;
//
// CString goes through "..." as GetString() (or (LPCWSTR)): Format(L"%s",
// s.GetString()).
#pragma once

#include <windows.h>

#include "cl_app.h"
#include "cl_controls.h"
#include "cl_ddx.h"
#include "cl_dialog.h"
#include "cl_msgmap.h"
#include "cl_string.h"
#include "cl_wnd.h"
