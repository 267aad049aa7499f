// CGPSDlg: the GPS diagnosis page. It shows the last fix once a second and
// restarts the receiver cold, warm or hot, then watches the fixes until the
// receiver reports one (pass) or the start kind's tick limit runs out
// (fail). In automatic mode it makes the cold start at once, reports the
// result to its parent with WM_DIAG_GPS_REPORT and closes 5 seconds later.
#pragma once

#include "classlib.h"
#include "dorvane_middleware.h"
#include "shared/records.h"

class CGPSDlg : public CDialog {
 public:
  // autoTest: 0 manual, 1 automatic.
  explicit CGPSDlg(int autoTest, CWnd* parent = nullptr);
  ~CGPSDlg() override;

  enum StartKind { kCold, kWarm, kHot, kStartKinds };
  static constexpr UINT_PTR kLiveTimer = 4;
  static constexpr UINT_PTR kCloseTimer = 5;
  // The test timer (1 to 3) and tick limit of each start kind.
  static UINT_PTR TestTimer(StartKind kind) { return static_cast<UINT_PTR>(kind) + 1; }
  static int TickLimit(StartKind kind);

  // The fix's date and time as the receiver gives them, in UTC, which is what
  // the box's label "날짜/시간(GMT)" says.
  static CString FormatTime(const GpsPosition& p);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnCold() { Start(kCold); }
  void OnWarm() { Start(kWarm); }
  void OnHot() { Start(kHot); }
  void OnBack();
  void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  void Start(StartKind kind);
  void TestTick(StartKind kind);
  void ShowGpsRecord();
  void EnableButtons(BOOL enable);
  void SetHint(LPCWSTR text) { SetDlgItemText(1021, text); }
  void Release();

  int m_nAutoTest;
  DorvaneGpsMw m_mw;
  CString m_strSats;
  CString m_strValid;
  CString m_strStatus;
  GpsPosition m_gps{};
  int m_hMiddleware = 0;
  CString m_strLat;
  CString m_strLon;
  CString m_strTime;
  CString m_strSpeed;
  int m_nTicks[kStartKinds] = {};
  CString m_strQuality;
};
