// CFactoryTestDlg: the factory test dialog. One large modal dialog with a
// button for nearly every service of the terminal: the modem, short
// messages, calls, the data call and the GPS receiver through MiddleWare
// (whose broadcasts and records show on the status line), the power
// controller "STM1:" (control codes, its pass-through UART and the aging
// echo test), the GPIO pins of "PIO1:", any serial port "COM0:" to "COM9:"
// with a capture file on the SD card, and the microphone and speaker.
//
// The three worker threads (power-controller reader, GPIO watch, COM reader)
// only read their devices and leave texts for their boxes (CBoxMail); every
// window is touched by the UI thread alone. Each thread is joined before its
// handle is released and all are stopped before the dialog's window goes.
#pragma once

#include <atomic>
#include <mutex>

#include "classlib.h"
#include "quaddle_boxmail.h"
#include "quaddle_middleware.h"

class CFactoryTestDlg : public CDialog {
 public:
  // scripted: a MiddleWare table to use instead of binding the library.
  explicit CFactoryTestDlg(CWnd* parent = nullptr, const QuaddleMiddleWare* scripted = nullptr);
  ~CFactoryTestDlg() override;

  // The aging payload, sent without a terminator.
  static constexpr char kAgingPayload[] = "Korvex STM32 Aging Test Text. Confirmation needed!";
  static constexpr int kAgingPayloadLength = sizeof kAgingPayload - 1;
  // The aging resend period and the pins the GPIO watch reads.
  static constexpr UINT kAgingPeriodMs = 1500;
  static constexpr unsigned char kWatchedPins[4] = {4, 10, 31, 40};

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

  // ---- modem, messages, calls, data call, GPS (quaddle_modem.cpp) ----
  void OnSendMsg();
  void OnModemStatus();
  void OnDial();
  void OnRasDial();
  void OnReadMsg();
  void OnModemReset();
  void OnMyNumber();
  void OnHangUp();
  void OnAnswer();
  void OnSaveLog();
  void OnKeyboard();
  void OnGpsInfo();
  void OnGpsReset();
  void OnRasStatus();
  void OnPay();
  void OnVersion();
  void OnVolume();
  void OnMicGain();
  void OnReadVolume();
  void OnDtmf();

  // ---- frame (quaddle_dlg.cpp) ----
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  BOOL OnCopyData(CWnd* from, COPYDATASTRUCT* data);

  // ---- "STM32" (quaddle_stm.cpp) ----
  void OnStmSend();
  void OnStmOpen();
  void OnStmAcc();
  void OnStmAdc();
  void OnStmVersion();
  void OnAging();
  void OnUart1();
  void OnUart2();
  void OnRegisterApply();
  void OnStmReboot();
  void OnStmWatchdogOff();
  void OnStmLogOn();
  void OnStmGpsInternal();
  void OnStmGpsExternal();

  // ---- "GPIO" (quaddle_gpio.cpp) ----
  void OnGpioRead();
  void OnGpioWrite();
  void OnGpioThread();

  // ---- "COM" (quaddle_com.cpp) ----
  void OnComOpen();
  void OnComClose();
  void OnLogCollect();
  void OnApplyGpsPort();
  void OnComPortChange();
  void OnComSpeedChange();
  void OnNavGpsPortChange();

  // ---- "WAV" (quaddle_wav.cpp) ----
  void OnWavRecord();
  void OnWavPlay();

 private:
  // Private notes to the dialog from its own threads.
  static constexpr UINT WM_QUADDLE_BOXTEXT = WM_APP + 1;     // texts wait in the box mail
  static constexpr UINT WM_QUADDLE_AGING_ECHO = WM_APP + 2;  // an aging echo came back: resend later

  // Inbound broadcasts and records (quaddle_status.cpp).
  void OnKorvexBroadcast(WPARAM code, LPARAM detail);
  void OnSmsReceived();
  void OnRasConnect(WPARAM state);
  void LookUpOwnAddress();
  void OnPowerModeChange(WPARAM wParam, LPARAM lParam);
  void OnCardDetect(WPARAM wParam);

  void SetStatus(LPCWSTR text) { SetDlgItemText(1017, text); }
  void SetStmRx(LPCWSTR text) { SetDlgItemText(1024, text); }
  void SetComStatus(LPCWSTR text) { SetDlgItemText(1051, text); }
  void SetCaption(int id, LPCWSTR text);
  void EnableItem(int id, BOOL enable);
  CString ItemText(int id) const;

  // Power controller: one control code on a handle of its own.
  BOOL StmControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
  void CloseStmPort();
  static DWORD WINAPI StmReaderThread(LPVOID self);
  void StmReaderLoop();
  static DWORD WINAPI GpioWaitThread(LPVOID self);
  void GpioWaitLoop();
  void StopGpioWatch();
  static DWORD WINAPI ComReaderThread(LPVOID self);
  void ComReaderLoop();
  static BOOL SaveNavGpsPort(int port);

  QuaddleMiddleWare m_mw;
  bool m_bScripted;

  // Members in the order of the program's design.
  HICON m_hIcon = nullptr;
  CEdit m_editNumber;   // 1002
  CEdit m_editMessage;  // 1007
  CEdit m_editStatus;   // 1017
  int m_hMiddleware = 0;
  CEdit m_editStmTx;       // 1023
  CEdit m_editStmRx;       // 1024
  int m_nUart = 0;         // radio group 1031: 0 = UART1, 1 = UART2
  CEdit m_editGpioPin;     // 1034
  CEdit m_editGpioValue;   // 1035
  CEdit m_editWavSeconds;  // 1039
  CEdit m_editRegValue;    // 1040
  CEdit m_editComStatus;   // 1051
  CEdit m_editComRx;       // 1052
  int m_nComPort = 0;
  int m_nNavGpsPort = 0;
  int m_nRecordSeconds = 0;  // 0 until the first recording
  int m_nComSpeed = 0;
  std::atomic<int> m_nComReaderState{0};  // 0 stop asked, 1 running, 2 ended
  std::atomic<int> m_nSendCount{0};
  std::atomic<int> m_nFailCount{0};
  HANDLE StmPortHandle = INVALID_HANDLE_VALUE;
  HANDLE GpioHandle = INVALID_HANDLE_VALUE;
  HANDLE ComPortHandle = INVALID_HANDLE_VALUE;
  HANDLE LogFileHandle = INVALID_HANDLE_VALUE;  // guarded by m_captureLock
  HANDLE m_hStmThread = nullptr;
  HANDLE m_hGpioThread = nullptr;
  HANDLE m_hComThread = nullptr;
  CComboBox m_comboComPort;     // 1054
  CComboBox m_comboComSpeed;    // 1055
  CComboBox m_comboNavGpsPort;  // 1056
  BOOL m_bDataConnected = FALSE;
  std::atomic<bool> m_bAging{false};
  CEdit m_editRegAddress;  // 1058

  // Registered messages.
  UINT m_uPowerModeChange = 0;
  UINT m_uKorvexBroadcast = 0;
  UINT m_uCardDetect = 0;
  UINT m_uRasConnect = 0;

  int m_nMessageCount = 0;
  BOOL m_bKeyboardShown = FALSE;
  BOOL m_bPayOn = TRUE;
  BOOL m_bStmOpen = FALSE;
  std::atomic<bool> m_bGpioWatch{false};
  BOOL m_bCapture = FALSE;
  std::mutex m_captureLock;  // LogFileHandle between the COM reader and the UI
  // What each thread works on, set before it starts and kept until it ends.
  HANDLE m_hStmReaderPort = INVALID_HANDLE_VALUE;
  HANDLE m_hGpioWatchDevice = INVALID_HANDLE_VALUE;
  HANDLE m_hComReaderPort = INVALID_HANDLE_VALUE;
  int m_nComReaderPortNumber = 0;
  CBoxMail m_boxMail;
};
