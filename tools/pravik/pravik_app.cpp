// The provisioning program: one application object, one modal dialog.
#include "pravik_app.h"

#include "pravik_dlg.h"
#include "pravik_resource.h"

CProvisionApp theApp;

BOOL CProvisionApp::InitInstance() {
  SetRegistryKey(L"Local AppWizard-Generated Applications");
  PravikRegisterResources();
  CPravikDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // The dialog has ended: so does the program.
  return FALSE;
}
