// CCDMADlg: the modem diagnosis page. It shows the own number, the modem
// serial number, RSSI and Ec/Io and the registration state, and runs a call
// test (a voice call to the own number, hung up once connected; the states of
// calls it did not place are left alone) and a data
// test (a data call, then the socket checker Gimblet's server check, which
// answers with WM_USER_SOCKET_ERROR). In automatic mode (opened by the
// automatic page) it runs both tests by itself, reports its texts to its
// parent with WM_DIAG_MODEM_REPORT (1 status, 2 result, 3 finished) and
// closes itself 5 seconds after the data test.
#pragma once

#include "classlib.h"
#include "dorvane_middleware.h"

class CCDMADlg : public CDialog {
 public:
  // autoTest: 0 manual, 1 automatic.
  explicit CCDMADlg(int autoTest, CWnd* parent = nullptr);
  ~CCDMADlg() override;

  static constexpr UINT_PTR kSerialTimer = 1001;
  static constexpr UINT_PTR kCloseTimer = 1002;
  static constexpr UINT kCloseDelayMs = 5000;

  // Where the data test stands.
  enum DataPhase {
    kDataIdle,      // no data test, or its result is shown
    kDataDialing,   // DataConnect asked; waiting for the call to come up
    kDataChecking,  // the checker runs; waiting for its answer
    kDataNoChecker  // the checker was missing; the call is being taken down
  };

  // The own number as "xxx-xxxx-xxxx" from up to 11 digits.
  static CString FormatNumber(const std::string& digits);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnBack();
  void OnCallTest();
  void OnDataTest();
  void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowModemState();
  void OnBroadcast(WPARAM code, LPARAM detail);
  void OnRasConnect(WPARAM state);
  void OnSocketError(WPARAM code);
  void StartChecker();
  // A data test that ended in failure: texts, reports and the close timer
  // (automatic) or the hint (manual).
  void DataFailed(LPCWSTR hint);
  void CallTestEnded(bool reportResult);
  void Report(WPARAM code, const CString& text);
  void ScheduleClose() { SetTimer(kCloseTimer, kCloseDelayMs); }
  void EnableButtons(BOOL enable);
  void SetHint(LPCWSTR text) { SetDlgItemText(1027, text); }
  void SetProgress(LPCWSTR text) { SetDlgItemText(1028, text); }
  void Release();

  int m_nAutoTest;
  DorvaneModemMw m_mw;
  int m_hMiddleware = 0;
  CString m_strNumber;
  CString m_strStatus;
  CString m_strModemState;
  CString m_strRssi;
  CString m_strEcIo;
  int m_nSignal = 0;
  int m_nConnected = 0;
  CString m_strNoSignal;
  CString m_strCallResult;
  int m_nModemStatus = 0;
  int m_nRegistration = 0;
  CString m_strSerial;
  CString m_strDataResult;
  DataPhase m_eData = kDataIdle;
  bool m_bCallRunning = false;
  CString m_strError;
  UINT m_uBroadcast = 0;
  UINT m_uRasConnect = 0;
};
