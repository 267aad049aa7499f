// CPravikDlg: the provisioning dialog. The operator reads the modem's serial
// number, enters the terminal's new number on the keypad (11 digits starting
// "01"), provisions it with SetMyNumber, and the dialog verifies it: from the
// 25th second it compares the number the modem reports, checks the signal
// and the registration, and places a test call to the new number. "개통 완료"
// leaves the completion marker for the Launcher and reboots the terminal;
// "초기화" (on one model only) deletes the navigation data and the call
// history.
#pragma once

#include "classlib.h"
#include "pravik_middleware.h"

class CPravikDlg : public CDialog {
 public:
  // scripted: a MiddleWare table to use instead of binding the library.
  explicit CPravikDlg(CWnd* parent = nullptr, const PravikMiddleWare* scripted = nullptr);
  ~CPravikDlg() override;

  // The verification gives up at this tick even when the modem never
  // reports a number.
  static constexpr int kVerifyFirstTick = 25;
  static constexpr int kVerifyLastTick = 50;
  static constexpr int kMaxDigits = 11;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void OnProvision();
  void OnExit();
  void OnDigitKey(UINT id);
  void OnEraseDigit();
  void OnProvisionTimer(UINT_PTR id);
  void OnProvisionDone();
  void OnDataReset();
  DECLARE_MESSAGE_MAP()

 private:
  void ReadSerial();
  void Verify();
  // What the modem's number said at the end of the verification.
  enum NumberCheck {
    kSameNumber,   // the number entered
    kOtherNumber,  // another number (the old one)
    kNoNumber      // no number came back by the last tick
  };
  void EndVerification(bool rssiOk, NumberCheck number);
  BOOL CheckRssiForProvision();
  void OnBroadcast(WPARAM code, LPARAM detail);
  void SetPrompt(LPCWSTR text) { SetDlgItemText(1019, text); }
  void SetStatus(LPCWSTR text);
  void EnableItem(int id, BOOL enable);
  void EnableDigits(BOOL enable);
  void ShowNumber();
  bool ModelHasDataReset() const;

  PravikMiddleWare m_mw;
  bool m_bScripted;
  int m_hMiddleware = 0;  // MiddleWare client
  UINT m_uBroadcast = 0;  // "WM_KORVEX_BROADCAST"
  CString m_strInput;     // control 1013
  CString m_strStatus;    // control 1016
  CString m_strSerial;    // control 1000
  CEdit m_editSerial;     // control 1000
  CString m_strPrefixError;
  int m_nDigits = 0;
  char m_szDigits[kMaxDigits + 1] = {0};
  int m_nTimerCount = 0;
  BOOL m_bConnected = FALSE;  // the test call connected
  bool m_bTestCall = false;   // the test call is placed and has not ended
  std::string m_phoneNumber;  // read back from the modem
};
