// The factory test program: one application object, one modal dialog.
#include "quaddle_app.h"

#include "quaddle_dlg.h"
#include "quaddle_resource.h"

CFactoryTestApp theApp;

BOOL CFactoryTestApp::InitInstance() {
  SetRegistryKey(L"Local AppWizard-Generated Applications");
  QuaddleRegisterResources();
  CFactoryTestDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // The dialog has ended: so does the program.
  return FALSE;
}
