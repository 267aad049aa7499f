// Windows, messages, timers, input and message boxes (the window layer).
//
// Window handles are 32-bit positive ids allocated by the terminal's window
// server, unique across programs. Every call taking an HWND works on the
// windows of every program of the terminal; pointer-carrying parameters only
// make sense inside one program (WM_COPYDATA excepted: its bytes are copied).
#pragma once

#include "pl_kernel.h"
#include "pl_module.h"

typedef DWORD_PTR* PDWORD_PTR;

// ---- window messages ---------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_MOUSELAST 0x0209
#define WM_CAPTURECHANGED 0x0215
#define WM_HOTKEY 0x0312
#define WM_USER 0x0400
#define WM_APP 0x8000

// ---- window styles -----------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME)
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_NOACTIVATE 0x08000000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_NOCLOSE 0x0200
#define CS_PARENTDC 0x0080

#define CW_USEDEFAULT ((int)0x80000000)

// ---- ShowWindow ----------------------------------------------------------------
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// ---- SetWindowPos --------------------------------------------------------------
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
#define HWND_BROADCAST ((HWND)0xffff)
#define HWND_DESKTOP ((HWND)0)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400

// ---- window data ---------------------------------------------------------------
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define DWL_MSGRESULT 0
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// ---- SendMessageTimeout --------------------------------------------------------
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008

// ---- PeekMessage, MsgWaitForMultipleObjects -------------------------------------
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

// ---- keys ----------------------------------------------------------------------
#define MK_LBUTTON 0x0001
#define VK_LBUTTON 0x01
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79

// ---- message boxes -------------------------------------------------------------
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR 0x00000010L
#define MB_ICONSTOP 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define MB_ICONASTERISK 0x00000040L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ---- system metrics ------------------------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79

// ---- colours of the system (GetSysColor, class brushes COLOR_x + 1) ----------
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_BTNTEXT 18
PLAPI DWORD GetSysColor(int index);

// ---- structures ----------------------------------------------------------------
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

typedef struct tagWNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASS, *PWNDCLASS, *LPWNDCLASS;

typedef struct tagCREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCT, *LPCREATESTRUCT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

// lpData is copied when the message is sent: the receiver sees its own copy,
// valid until its window procedure returns.
typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;
// WM_COPYDATA records larger than this are refused (ERROR_INVALID_PARAMETER).
// The largest record sent is the TV player's traffic-data batch (200 KiB).
#define PL_COPYDATA_MAX (256 * 1024)

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

typedef struct tagACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
} ACCEL, *LPACCEL;
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// ---- window classes ----------------------------------------------------------
// Classes are per program. FALSE/0 + ERROR_CLASS_ALREADY_EXISTS for a name
// already registered by this program.
PLAPI ATOM RegisterClass(const WNDCLASS* wc);
PLAPI BOOL UnregisterClass(LPCWSTR className, HINSTANCE instance);
PLAPI BOOL GetClassInfo(HINSTANCE instance, LPCWSTR className, LPWNDCLASS wc);

// ---- windows -----------------------------------------------------------------
// WM_CREATE gets a CREATESTRUCT; a window procedure returning -1 from it
// makes the call fail (NULL). CW_USEDEFAULT places a top-level window at
// (0, 0) with the screen's size.
PLAPI HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
#define CreateWindow(c, n, s, x, y, w, h, p, m, i, a) CreateWindowEx(0, c, n, s, x, y, w, h, p, m, i, a)
// Destroys owned windows and children first; each gets WM_DESTROY then
// WM_NCDESTROY. Only the owning thread may destroy a window.
PLAPI BOOL DestroyWindow(HWND hwnd);
// WM_CLOSE destroys the window; WM_ERASEBKGND fills with the class brush.
PLAPI LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLAPI LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLAPI BOOL ShowWindow(HWND hwnd, int cmd);
PLAPI BOOL UpdateWindow(HWND hwnd);
PLAPI BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
PLAPI BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
PLAPI BOOL BringWindowToTop(HWND hwnd);
// Rectangles of windows of any program (screen coordinates).
PLAPI BOOL GetWindowRect(HWND hwnd, LPRECT rect);
PLAPI BOOL GetClientRect(HWND hwnd, LPRECT rect);
PLAPI BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
PLAPI BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
PLAPI BOOL IsWindow(HWND hwnd);
PLAPI BOOL IsWindowVisible(HWND hwnd);
PLAPI BOOL IsWindowEnabled(HWND hwnd);
PLAPI BOOL EnableWindow(HWND hwnd, BOOL enable);
PLAPI BOOL IsChild(HWND parent, HWND hwnd);
PLAPI BOOL SetWindowText(HWND hwnd, LPCWSTR text);
// Works for windows of other programs (the title is kept by the server).
PLAPI int GetWindowText(HWND hwnd, LPWSTR buf, int max);
PLAPI int GetWindowTextLength(HWND hwnd);
PLAPI int GetClassName(HWND hwnd, LPWSTR buf, int max);
PLAPI HWND GetParent(HWND hwnd);
PLAPI HWND SetParent(HWND child, HWND parent);
PLAPI HWND GetWindow(HWND hwnd, UINT cmd);
PLAPI HWND GetDlgItem(HWND dlg, int id);
PLAPI int GetDlgCtrlID(HWND hwnd);
PLAPI HWND GetDesktopWindow(void);
// Over the top-level windows of every program; class and/or title (NULL
// matches any), compared exactly.
PLAPI HWND FindWindow(LPCWSTR className, LPCWSTR windowName);
// Top-level windows of every program, top of the z-order first.
PLAPI BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
PLAPI BOOL SetForegroundWindow(HWND hwnd);
PLAPI HWND GetForegroundWindow(void);
PLAPI HWND GetActiveWindow(void);
PLAPI HWND SetActiveWindow(HWND hwnd);
// Focus (key input) within the calling program.
PLAPI HWND SetFocus(HWND hwnd);
PLAPI HWND GetFocus(void);
// Touch input goes to the capturing window wherever the touch is.
PLAPI HWND SetCapture(HWND hwnd);
PLAPI BOOL ReleaseCapture(void);
PLAPI HWND GetCapture(void);
PLAPI HWND WindowFromPoint(POINT pt);
// 800 x 480 screen.
PLAPI int GetSystemMetrics(int index);
PLAPI LONG GetWindowLong(HWND hwnd, int index);
PLAPI LONG SetWindowLong(HWND hwnd, int index, LONG value);
PLAPI LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
PLAPI LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
PLAPI DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// ---- messages ----------------------------------------------------------------
// FALSE + ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
// Never waits. NULL hwnd posts to the calling thread.
PLAPI BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Threads of the calling program only (else ERROR_INVALID_THREAD_ID).
PLAPI BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
PLAPI void PostQuitMessage(int exitCode);
// Same thread: a direct call. Another thread or program: waits for the
// result, handling messages sent to this thread meanwhile. 0 for a window
// that does not exist.
PLAPI LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message for another thread and returns at once.
PLAPI BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// 0 + ERROR_TIMEOUT when no answer came within ms (a late answer is dropped).
// SMTO_BLOCK: messages sent to the caller wait meanwhile. The other SMTO_
// flags are accepted; the time-out always applies.
PLAPI LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms,
                                 PDWORD_PTR result);
PLAPI BOOL InSendMessage(void);
PLAPI BOOL ReplyMessage(LRESULT result);
// 0 on WM_QUIT, -1 on an invalid window, else nonzero.
PLAPI BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
PLAPI BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
PLAPI BOOL WaitMessage(void);
PLAPI BOOL TranslateMessage(const MSG* msg);
PLAPI LRESULT DispatchMessage(const MSG* msg);
PLAPI DWORD GetQueueStatus(UINT flags);
PLAPI DWORD GetMessagePos(void);
PLAPI LONG GetMessageTime(void);
PLAPI DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask);
PLAPI DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wakeMask, DWORD flags);
// One number per name for every program of the terminal, in 0xC000..0xFFFF
// (names compare case-insensitively). 0 for an empty name.
PLAPI UINT RegisterWindowMessage(LPCWSTR name);

// ---- accelerators ---------------------------------------------------------------
// Tables are defined in code (pl_accel_table) and found by resource id.
PLAPI HACCEL LoadAccelerators(HINSTANCE instance, LPCWSTR tableName);
PLAPI HACCEL CreateAcceleratorTable(LPACCEL accel, int count);
PLAPI BOOL DestroyAcceleratorTable(HACCEL accel);
PLAPI int TranslateAccelerator(HWND hwnd, HACCEL accel, LPMSG msg);

// ---- string tables ----------------------------------------------------------
// Programs define their string tables in code (pl_string_table); LoadString
// copies entry id, always terminated, and returns its length (0: none).
PLAPI int LoadString(HINSTANCE instance, UINT id, LPWSTR buf, int max);
struct PlStringEntry {
  UINT id;
  const wchar_t* text;
};
struct PlAccelEntry {
  UINT tableId;
  ACCEL accel;
};
// Registers the program's string table / accelerators (the array must live
// as long as the program). Called from a static initialiser or WinMain.
void pl_string_table(const PlStringEntry* entries, int count);
void pl_accel_table(const PlAccelEntry* entries, int count);

// ---- timers ------------------------------------------------------------------
// On the platform clock. Setting an id again replaces it. With a window:
// returns the id; without one, a new id. A proc gets the call instead of
// WM_TIMER reaching the window procedure.
PLAPI UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc);
PLAPI BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- painting ----------------------------------------------------------------
PLAPI BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
PLAPI BOOL ValidateRect(HWND hwnd, const RECT* rect);
PLAPI BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
PLAPI HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
PLAPI BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
PLAPI HDC GetDC(HWND hwnd);
PLAPI HDC GetWindowDC(HWND hwnd);
PLAPI int ReleaseDC(HWND hwnd, HDC dc);

// ---- message boxes -------------------------------------------------------------
// A modal box window on the screen with the caption as its title and one
// button per choice; runs a message loop until answered by a touch on a
// button, by the control tool, or by an automatic answer (pl_winserver.h).
// Returns the IDxxx of the button.
PLAPI int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
PLAPI BOOL MessageBeep(UINT type);
