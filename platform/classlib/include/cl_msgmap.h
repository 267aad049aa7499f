// Message maps: a static table per window class naming, for each message,
// command id or id range, the member function that handles it. A window's
// messages are looked up from its most derived class's table to CWnd's; the
// first entry that matches handles the message.
//
//   class CMyDlg : public CDialog { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_BN_CLICKED(1011, OnProvision)
//     ON_COMMAND_RANGE(1001, 1010, OnDigit)      // void OnDigit(UINT id)
//     ON_WM_TIMER()                              // void OnTimer(UINT_PTR id)
//     ON_REGISTERED_MESSAGE(g_uBroadcast, OnBroadcast)  // LRESULT (WPARAM, LPARAM)
//   END_MESSAGE_MAP()
#pragma once

#include <windows.h>

class CWnd;
class CDataExchange;

// How an entry's member function is called.
enum AfxSig {
  AfxSig_end = 0,
  AfxSig_vv,      // void ()                        commands, WM_DESTROY
  AfxSig_vw,      // void (UINT)                    command ranges (the id)
  AfxSig_vt,      // void (UINT_PTR)                WM_TIMER (the timer id)
  AfxSig_lwl,     // LRESULT (WPARAM, LPARAM)       ON_MESSAGE, registered messages
  AfxSig_bWCDS,   // BOOL (CWnd*, COPYDATASTRUCT*)  WM_COPYDATA
  AfxSig_vbw,     // void (BOOL, UINT)              WM_SHOWWINDOW
  AfxSig_vPaint,  // void ()                        WM_PAINT
  AfxSig_vClose,  // void ()                        WM_CLOSE
};

typedef void (CWnd::*AFX_PMSG)();

// The member function of an entry, kept in the type its kind calls.
union AfxPmsg {
  AFX_PMSG vv;
  void (CWnd::*vw)(UINT);
  void (CWnd::*vt)(UINT_PTR);
  LRESULT (CWnd::*lwl)(WPARAM, LPARAM);
  BOOL (CWnd::*bWCDS)(CWnd*, COPYDATASTRUCT*);
  void (CWnd::*vbw)(BOOL, UINT);
  constexpr AfxPmsg() : vv(nullptr) {}
  constexpr AfxPmsg(AFX_PMSG f) : vv(f) {}                                  // NOLINT
  constexpr AfxPmsg(void (CWnd::*f)(UINT)) : vw(f) {}                       // NOLINT
  constexpr AfxPmsg(void (CWnd::*f)(UINT_PTR)) : vt(f) {}                   // NOLINT
  constexpr AfxPmsg(LRESULT (CWnd::*f)(WPARAM, LPARAM)) : lwl(f) {}         // NOLINT
  constexpr AfxPmsg(BOOL (CWnd::*f)(CWnd*, COPYDATASTRUCT*)) : bWCDS(f) {}  // NOLINT
  constexpr AfxPmsg(void (CWnd::*f)(BOOL, UINT)) : vbw(f) {}                // NOLINT
};

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;        // window message; WM_COMMAND for commands
  UINT nCode;           // notification code of a command (BN_CLICKED ...)
  UINT nID;             // first control id (commands)
  UINT nLastID;         // last control id (commands)
  const UINT* pRegMsg;  // a registered message's number (ON_REGISTERED_MESSAGE)
  AfxSig nSig;
  AfxPmsg pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    typedef theClass ThisClass;                                                     \
    typedef baseClass TheBaseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, 0, nullptr, AfxSig_end, AfxPmsg() }                                                \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

// The member function's type is checked against the entry's kind.
#define AFX_FN(type, fn) AfxPmsg(static_cast<type>(&ThisClass::fn))
#define AFX_FN_vv(fn) AFX_FN(void (CWnd::*)(), fn)
#define AFX_FN_vw(fn) AFX_FN(void (CWnd::*)(UINT), fn)
#define AFX_FN_lwl(fn) AFX_FN(LRESULT (CWnd::*)(WPARAM, LPARAM), fn)

// ---- commands (WM_COMMAND from controls) ----
#define ON_COMMAND(id, fn) {WM_COMMAND, BN_CLICKED, (UINT)(id), (UINT)(id), nullptr, AfxSig_vv, AFX_FN_vv(fn)},
#define ON_COMMAND_RANGE(first, last, fn) \
  {WM_COMMAND, BN_CLICKED, (UINT)(first), (UINT)(last), nullptr, AfxSig_vw, AFX_FN_vw(fn)},
#define ON_CONTROL(code, id, fn) {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(id), nullptr, AfxSig_vv, AFX_FN_vv(fn)},
#define ON_CONTROL_RANGE(code, first, last, fn) \
  {WM_COMMAND, (UINT)(code), (UINT)(first), (UINT)(last), nullptr, AfxSig_vw, AFX_FN_vw(fn)},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)

// ---- window messages ----
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, nullptr, AfxSig_vt, AFX_FN(void(CWnd::*)(UINT_PTR), OnTimer)},
// WM_TIMER to a handler of another name: void fn(UINT_PTR id).
#define ON_WM_TIMER_FN(fn) {WM_TIMER, 0, 0, 0, nullptr, AfxSig_vt, AFX_FN(void(CWnd::*)(UINT_PTR), fn)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, nullptr, AfxSig_vv, AFX_FN_vv(OnDestroy)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, nullptr, AfxSig_vPaint, AFX_FN_vv(OnPaint)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, nullptr, AfxSig_vClose, AFX_FN_vv(OnClose)},
#define ON_WM_SHOWWINDOW() \
  {WM_SHOWWINDOW, 0, 0, 0, nullptr, AfxSig_vbw, AFX_FN(void(CWnd::*)(BOOL, UINT), OnShowWindow)},
#define ON_WM_COPYDATA() \
  {WM_COPYDATA, 0, 0, 0, nullptr, AfxSig_bWCDS, AFX_FN(BOOL(CWnd::*)(CWnd*, COPYDATASTRUCT*), OnCopyData)},
#define ON_MESSAGE(msg, fn) {(UINT)(msg), 0, 0, 0, nullptr, AfxSig_lwl, AFX_FN_lwl(fn)},
// var: a UINT holding the number RegisterWindowMessage gave; read at each
// message, so it may be set after the table is built.
#define ON_REGISTERED_MESSAGE(var, fn) {0xC000, 0, 0, 0, &(var), AfxSig_lwl, AFX_FN_lwl(fn)},
