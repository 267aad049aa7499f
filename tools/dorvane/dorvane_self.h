// CSelfDlg: the automatic diagnosis. Two seconds after it opens it runs the
// modem page in automatic mode; when that page has finished it runs the GPS
// page in automatic mode; it shows the texts both report.
#pragma once

#include "classlib.h"

class CCDMADlg;
class CGPSDlg;

class CSelfDlg : public CDialog {
 public:
  explicit CSelfDlg(CWnd* parent = nullptr);
  ~CSelfDlg() override;

  static constexpr UINT_PTR kStartTimer = 1000;

  CCDMADlg* ModemPage() const { return m_pCDMADlg; }
  CGPSDlg* GpsPage() const { return m_pGPSDlg; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnBack() { DestroyWindow(); }
  void OnTimer(UINT_PTR id);
  LRESULT OnModemReport(WPARAM code, LPARAM text);
  LRESULT OnGpsReport(WPARAM code, LPARAM text);
  DECLARE_MESSAGE_MAP()

 private:
  CString m_strModem;
  CString m_strGps;
  CCDMADlg* m_pCDMADlg = nullptr;
  CGPSDlg* m_pGPSDlg = nullptr;
};
