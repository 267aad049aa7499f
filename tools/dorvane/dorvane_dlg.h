// CDorvaneDlg: the self-diagnosis menu. It opens four pages (automatic,
// modem, GPS, version) as modeless dialogs it owns, one object of each kind
// at a time, made afresh at each open, and starts four tools from the
// program folder's "FILES" folder.
#pragma once

#include "classlib.h"

class CSelfDlg;
class CCDMADlg;
class CGPSDlg;
class CSWVersion;

class CDorvaneDlg : public CDialog {
 public:
  explicit CDorvaneDlg(CWnd* parent = nullptr);
  ~CDorvaneDlg() override;

  // The pages the menu holds (nullptr when that kind was never opened).
  CSelfDlg* SelfPage() const { return m_pSelfDlg; }
  CCDMADlg* ModemPage() const { return m_pCDMADlg; }
  CGPSDlg* GpsPage() const { return m_pGPSDlg; }
  CSWVersion* VersionPage() const { return m_pSWVersion; }

  // The path a tool button starts: program folder + "\FILES\" + name; empty
  // when "ProgramPath" cannot be read.
  static CString ToolPath(LPCWSTR fileName);

 protected:
  BOOL OnInitDialog() override;
  void OnAuto();
  void OnModem();
  void OnGps();
  void OnVersion();
  void OnNam();
  void OnTaskMgr();
  void OnRegEdit();
  void OnQuaddle();
  void OnExit();
  DECLARE_MESSAGE_MAP()

 private:
  void StartTool(LPCWSTR fileName);
  void DeletePages();

  HICON m_hIcon;
  CSelfDlg* m_pSelfDlg = nullptr;
  CCDMADlg* m_pCDMADlg = nullptr;
  CGPSDlg* m_pGPSDlg = nullptr;
  CSWVersion* m_pSWVersion = nullptr;
};
