// The self-diagnosis program: one application object, one modal menu.
#include "dorvane_app.h"

#include "dorvane_dlg.h"
#include "dorvane_resource.h"

CDiagnosisApp theApp;

BOOL CDiagnosisApp::InitInstance() {
  SetRegistryKey(L"Local AppWizard-Generated Applications");
  DorvaneRegisterResources();
  CDorvaneDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // The menu has ended: so does the program.
  return FALSE;
}
