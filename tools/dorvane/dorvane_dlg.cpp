// The self-diagnosis menu: page life and tool starts.
#include "dorvane_dlg.h"

#include <string>

#include "dorvane_cdma.h"
#include "dorvane_gps.h"
#include "dorvane_middleware.h"
#include "dorvane_resource.h"
#include "dorvane_self.h"
#include "dorvane_version.h"
#include "shared/registry_keys.h"

namespace {

// The program folder holds 128 characters with its terminator.
constexpr size_t kProgramPathChars = 128;

// Replaces the held page of one kind by a fresh one and shows it.
template <typename Page, typename... Args>
void OpenPage(Page** held, CWnd* parent, UINT templateId, Args... args) {
  // A kind not opened yet holds nullptr, and deleting that does nothing, so the first open takes
  // the same path as a later one.
  delete *held;  // its window, if it still has one, goes with it
  *held = new Page(args..., parent);
  (*held)->Create(templateId, parent);
  (*held)->ShowWindow(SW_SHOW);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDorvaneDlg, CDialog)
ON_BN_CLICKED(IDC_AUTO, OnAuto)
ON_BN_CLICKED(IDC_MODEM, OnModem)
ON_BN_CLICKED(IDC_GPS_PAGE, OnGps)
ON_BN_CLICKED(IDC_VERSION, OnVersion)
ON_BN_CLICKED(IDC_NAM, OnNam)
ON_BN_CLICKED(IDC_TASKMGR, OnTaskMgr)
ON_BN_CLICKED(IDC_REGEDIT, OnRegEdit)
ON_BN_CLICKED(IDC_QUADDLE, OnQuaddle)
ON_BN_CLICKED(IDC_MENU_EXIT, OnExit)
END_MESSAGE_MAP()

CDorvaneDlg::CDorvaneDlg(CWnd* parent) : CDialog(IDD_DORVANE_DIALOG, parent) {
  m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
}

// Covers a menu destroyed without OnExit; after OnExit the pointers are already null and nothing
// is left to delete.
CDorvaneDlg::~CDorvaneDlg() { DeletePages(); }

BOOL CDorvaneDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  DorvanePrint("BOOL CDorvaneDlg::OnInitDialog()\n");
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  SetWindowPos(nullptr, 0, 0, 800, 480, SWP_NOZORDER);
  return TRUE;
}

void CDorvaneDlg::OnAuto() { OpenPage(&m_pSelfDlg, this, IDD_SELF); }
void CDorvaneDlg::OnModem() { OpenPage(&m_pCDMADlg, this, IDD_CDMA, 0); }
// The 0 becomes CGPSDlg's autoTest: a page opened from the menu waits for its buttons instead of
// starting the cold test itself.
void CDorvaneDlg::OnGps() { OpenPage(&m_pGPSDlg, this, IDD_GPS, 0); }
void CDorvaneDlg::OnVersion() { OpenPage(&m_pSWVersion, this, IDD_SWVERSION); }

void CDorvaneDlg::OnNam() { StartTool(L"Pravik.exe"); }
void CDorvaneDlg::OnTaskMgr() { StartTool(L"Fossick.exe"); }
void CDorvaneDlg::OnRegEdit() { StartTool(L"regedit.exe"); }
void CDorvaneDlg::OnQuaddle() { StartTool(L"quaddle.exe"); }

// Each pointer is nulled after its delete, because OnExit and the destructor both run this and the
// second pass must find nothing to free.
void CDorvaneDlg::DeletePages() {
  delete m_pSelfDlg;
  m_pSelfDlg = nullptr;
  delete m_pCDMADlg;
  m_pCDMADlg = nullptr;
  delete m_pGPSDlg;
  m_pGPSDlg = nullptr;
  delete m_pSWVersion;
  m_pSWVersion = nullptr;
}

void CDorvaneDlg::OnExit() {
  DeletePages();
  EndDialog(IDOK);
}

// Trailing backslashes are dropped from the stored folder before the separator is added, so
// "\ResidentFlash\Programs\" and "\ResidentFlash\Programs" both give
// "\ResidentFlash\Programs\FILES\regedit.exe" for regedit.exe.
CString CDorvaneDlg::ToolPath(LPCWSTR fileName) {
  std::wstring folder;
  // An unreadable value gives an empty path, which StartTool takes as the sign to start nothing.
  if (!DorvaneReadKorvex(regkeys::kProgramPath, &folder, kProgramPathChars)) return CString();
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return CString((folder + L"\\FILES\\" + fileName).c_str());
}

void CDorvaneDlg::StartTool(LPCWSTR fileName) {
  CString path = ToolPath(fileName);
  if (path.IsEmpty()) return;
  SHELLEXECUTEINFO info{};
  info.cbSize = sizeof info;
  info.lpVerb = L"open";
  // lpFile points into path's own buffer, so path has to stay alive and unchanged until
  // ShellExecuteEx returns.
  info.lpFile = path.GetString();
  info.nShow = SW_HIDE;
  // The tools run on their own; nobody waits for them.
  ShellExecuteEx(&info);
}
