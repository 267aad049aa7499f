// The automatic diagnosis page.
#include "dorvane_self.h"

#include "dorvane_cdma.h"
#include "dorvane_gps.h"
#include "dorvane_middleware.h"
#include "dorvane_report.h"
#include "dorvane_resource.h"

BEGIN_MESSAGE_MAP(CSelfDlg, CDialog)
ON_BN_CLICKED(IDC_SELF_BACK, OnBack)
ON_WM_TIMER()
ON_MESSAGE(WM_DIAG_MODEM_REPORT, OnModemReport)
ON_MESSAGE(WM_DIAG_GPS_REPORT, OnGpsReport)
END_MESSAGE_MAP()

CSelfDlg::CSelfDlg(CWnd* parent) : CDialog(IDD_SELF, parent) {}

CSelfDlg::~CSelfDlg() {
  delete m_pCDMADlg;
  delete m_pGPSDlg;
}

void CSelfDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_SELF_MODEM, m_strModem);
  DDX_Text(dx, IDC_SELF_GPS, m_strGps);
}

BOOL CSelfDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_strModem.Empty();
  m_strGps.Empty();
  SetWindowPos(nullptr, 0, 0, 800, 480, SWP_NOZORDER);
  UpdateData(FALSE);
  SetTimer(kStartTimer, 2000);
  return TRUE;
}

void CSelfDlg::OnTimer(UINT_PTR id) {
  if (id != kStartTimer) {
    CDialog::OnTimer(id);
    return;
  }
  KillTimer(kStartTimer);
  delete m_pCDMADlg;
  m_pCDMADlg = new CCDMADlg(1, this);
  m_pCDMADlg->Create(IDD_CDMA, this);
  m_pCDMADlg->ShowWindow(SW_SHOW);
}

LRESULT CSelfDlg::OnModemReport(WPARAM code, LPARAM text) {
  CString report = DorvaneTakeReport(text);
  DorvanePrintW(L"modem report %d: %ls\n", static_cast<int>(code), report.GetString());
  if (code == 1) {
    m_strModem = report;
    UpdateData(FALSE);
  } else if (code == 2) {
    SetDlgItemText(IDC_SELF_MODEM_RESULT, report.GetString());
  } else if (code == 3) {
    delete m_pGPSDlg;
    m_pGPSDlg = new CGPSDlg(1, this);
    m_pGPSDlg->Create(IDD_GPS, this);
    m_pGPSDlg->ShowWindow(SW_SHOW);
  }
  return Default();
}

LRESULT CSelfDlg::OnGpsReport(WPARAM code, LPARAM text) {
  CString report = DorvaneTakeReport(text);
  DorvanePrintW(L"GPS report %d: %ls\n", static_cast<int>(code), report.GetString());
  if (code == 1) {
    m_strGps = report;
    UpdateData(FALSE);
  } else if (code == 2) {
    SetDlgItemText(IDC_SELF_GPS_RESULT, report.GetString());
  }
  return Default();
}
