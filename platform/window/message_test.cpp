// Windows and messages inside one program: message order, sends between
// threads, timers on the manual clock, painting, input routing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "windows.h"

namespace {

// Every message a recording window procedure sees, as "name:wParam".
std::vector<std::string> g_log;

// Messages without a name here are logged as decimal numbers: WM_USER is 1024, so WM_USER + 1
// reads "1025". Naming one more message changes the strings that the tests must expect.
std::string name_of(UINT m) {
  switch (m) {
    case WM_CREATE:
      return "CREATE";
    case WM_DESTROY:
      return "DESTROY";
    case WM_NCDESTROY:
      return "NCDESTROY";
    case WM_SIZE:
      return "SIZE";
    case WM_MOVE:
      return "MOVE";
    case WM_SHOWWINDOW:
      return "SHOWWINDOW";
    case WM_ACTIVATE:
      return "ACTIVATE";
    case WM_SETFOCUS:
      return "SETFOCUS";
    case WM_KILLFOCUS:
      return "KILLFOCUS";
    case WM_CLOSE:
      return "CLOSE";
    case WM_PAINT:
      return "PAINT";
    case WM_ERASEBKGND:
      return "ERASEBKGND";
    case WM_TIMER:
      return "TIMER";
    case WM_SETTEXT:
      return "SETTEXT";
    case WM_ENABLE:
      return "ENABLE";
    case WM_CAPTURECHANGED:
      return "CAPTURECHANGED";
    default:
      return std::to_string(m);
  }
}

// Logs "title.NAME" before acting on the message, so what a handler causes comes after its own
// entry. The title is read afresh for each message and narrowed character by character, which
// suits the plain ASCII titles used here.
LRESULT CALLBACK RecordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  wchar_t title[64] = L"";
  GetWindowText(h, title, 64);
  std::string who;
  for (wchar_t* p = title; *p; ++p) who += static_cast<char>(*p);
  g_log.push_back(who + "." + name_of(m));
  if (m == WM_USER + 1) {
    // A nested send: the handler sends to the window again.
    g_log.push_back(who + ".nested=" + std::to_string(SendMessage(h, WM_USER + 2, 0, 0)));
    // A distinct answer, so that the sender can tell this handler's result from the default
    // procedure's.
    return 7;
  }
  if (m == WM_USER + 2) return 42;
  // The data carries no terminating zero, so the string is built from cbData bytes: 5 bytes of
  // "hello" with dwData 9991 log "data=hello/9991".
  if (m == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
    g_log.push_back(who + ".data=" + std::string(static_cast<char*>(cds->lpData), cds->cbData) + "/" +
                    std::to_string(cds->dwData));
    return 1;
  }
  return DefWindowProc(h, m, w, l);
}

class WindowTest : public ::testing::Test {
 protected:
  // The class stays registered for the life of the program and registering it twice fails, so the
  // static initializer does it once even if the suite is run repeatedly.
  static void SetUpTestSuite() {
    static bool once = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = RecordProc;
      wc.lpszClassName = L"REC";
      RegisterClass(&wc);
      return true;
    }();
    (void)once;
  }
  void SetUp() override {
    // A test that stops early at a failed ASSERT can leave the manual clock on; the next one must
    // start on the real clock.
    pl_clock_set_manual(false);
    g_log.clear();
  }
  void TearDown() override {
    // Many tests destroy their windows themselves, and a parent takes its children and owned
    // windows along, so each handle is checked first. Destroying comes before the draining, so
    // that messages left by it do not reach the next test either.
    for (HWND h : made_)
      if (IsWindow(h)) DestroyWindow(h);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // The rectangle gives edges, not a size: {10, 20, 110, 70} makes a window of 100 by 50 at (10,
  // 20). For a child the position is relative to the parent. The default covers the whole 800 by
  // 480 screen. Windows made here are destroyed in TearDown.
  HWND make(const wchar_t* title, DWORD style = WS_VISIBLE, HWND parent = nullptr, DWORD ex = 0,
            RECT r = {0, 0, 800, 480}) {
    HWND h = CreateWindowEx(ex, L"REC", title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                            nullptr, nullptr, nullptr);
    made_.push_back(h);
    return h;
  }
  // Handles everything queued (without waiting).
  void pump() {
    // The loop ends because RecordProc passes WM_PAINT on to DefWindowProc, which validates the
    // window. A procedure that swallowed WM_PAINT would be given it again without end.
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  std::vector<HWND> made_;
};

TEST_F(WindowTest, CreateShowDestroyOrder) {
  struct Case {
    DWORD style;
    std::vector<std::string> expected;
  };
  // A hidden window gets only the creation messages. A visible one is also shown, activated and
  // given the focus, in that order. A disabled one is shown but gets neither activation nor focus.
  std::vector<Case> cases = {
      {0, {"A.CREATE", "A.SIZE", "A.MOVE"}},
      {WS_VISIBLE, {"A.CREATE", "A.SIZE", "A.MOVE", "A.SHOWWINDOW", "A.ACTIVATE", "A.SETFOCUS"}},
      {WS_VISIBLE | WS_DISABLED, {"A.CREATE", "A.SIZE", "A.MOVE", "A.SHOWWINDOW"}},
  };
  for (auto& c : cases) {
    g_log.clear();
    HWND h = make(L"A", c.style);
    ASSERT_TRUE(h);
    EXPECT_EQ(g_log, c.expected) << "style " << c.style;
    // Destroyed before the next round, so that no earlier window is there to log losing the focus.
    DestroyWindow(h);
  }
  HWND a = make(L"A", 0);
  g_log.clear();
  ShowWindow(a, SW_SHOW);
  // Showing sends its messages at once, but the paint waits for the message loop.
  pump();
  // WM_ERASEBKGND comes from BeginPaint, inside the WM_PAINT handling.
  EXPECT_EQ(g_log, (std::vector<std::string>{"A.SHOWWINDOW", "A.ACTIVATE", "A.SETFOCUS", "A.PAINT", "A.ERASEBKGND"}));
  // Destroy: owned windows first, then the window, its children, NCDESTROY last.
  HWND child = make(L"C", WS_CHILD | WS_VISIBLE, a, 0, {0, 0, 10, 10});
  // A parent handle without WS_CHILD makes an owned window, not a child. That is why O is gone
  // before A hears WM_DESTROY, while C goes between A's WM_DESTROY and WM_NCDESTROY.
  HWND owned = make(L"O", WS_POPUP, a);
  (void)child;
  (void)owned;
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(a));
  EXPECT_EQ(g_log, (std::vector<std::string>{"O.DESTROY", "O.NCDESTROY", "A.DESTROY", "C.DESTROY", "C.NCDESTROY",
                                             "A.NCDESTROY"}));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(owned));
}

TEST_F(WindowTest, CloseGoesThroughDefWindowProcToDestroy) {
  HWND h = make(L"A", 0);
  g_log.clear();
  // Posted, so nothing happens until pump dispatches it. RecordProc does not handle WM_CLOSE
  // itself; the default procedure destroys the window.
  PostMessage(h, WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(g_log, (std::vector<std::string>{"A.CLOSE", "A.DESTROY", "A.NCDESTROY"}));
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, WmCreateReturningMinusOneFailsCreation) {
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // The refusal must leave nothing behind: creation returns null and FindWindow finds no window
    // of the class.
    return m == WM_CREATE ? -1 : DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = L"REFUSE";
  RegisterClass(&wc);
  EXPECT_EQ(CreateWindow(L"REFUSE", L"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(FindWindow(L"REFUSE", nullptr), nullptr);
  // The failed window does not undo the class registration, so a second one is turned down.
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(WindowTest, NestedSendRunsAtOnce) {
  HWND h = make(L"A", 0);
  g_log.clear();
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 7);
  // WM_USER + 1 is logged first. Its handler's own send is logged as 1026 and answered with 42
  // before the outer handler goes on, and only then does the outer send return 7.
  EXPECT_EQ(g_log, (std::vector<std::string>{"A.1025", "A.1026", "A.nested=42"}));
}

TEST_F(WindowTest, SendFromAnotherThreadWaitsAndHandlesSendsBack) {
  HWND a = make(L"A", 0);
  HWND fromThread = nullptr;
  LRESULT got = 0;
  // The other thread owns window B and sends to A; A's handler (on this
  // thread) sends back to B while B's thread waits: no deadlock.
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // Runs on the thread that created B, while that thread is itself waiting in SendMessage. With
    // w = 3 the answer is 503.
    if (m == WM_USER + 5) return 500 + static_cast<LRESULT>(w);
    return DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = L"BACK";
  RegisterClass(&wc);
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    fromThread = CreateWindow(L"BACK", L"B", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Signalled once B exists. The event is manual-reset, so it stays set however late the main
    // thread starts to wait.
    SetEvent(ready);
    // Blocks until the main thread handles the message in its loop. The new procedure for A is in
    // place by then, even if this send begins before it is set.
    got = SendMessage(a, WM_USER + 6, reinterpret_cast<WPARAM>(fromThread), 0);
    DestroyWindow(fromThread);
    // Posted after the send has returned, so this message ends the main loop only when got has its
    // value.
    PostMessage(a, WM_USER + 99, 0, 0);
  });
  WaitForSingleObject(ready, INFINITE);
  // A's procedure: answer WM_USER+6 by sending to B.
  SetWindowLongPtr(a, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                     // B's handle travels in wParam. B answers 500 + 3 = 503 and this adds 1, so
                     // the 504 checked below proves that both handlers ran.
                     if (m == WM_USER + 6) return SendMessage(reinterpret_cast<HWND>(w), WM_USER + 5, 3, 0) + 1;
                     return DefWindowProc(h, m, w, l);
                   }));
  // The send is handled inside GetMessage; the thread posts when done.
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) && m.message != WM_USER + 99) DispatchMessage(&m);
  t.join();
  EXPECT_EQ(got, 504);
  CloseHandle(ready);
}

TEST_F(WindowTest, DeadWindowFailsLikeTheRealPlatform) {
  HWND h = make(L"A", 0);
  DestroyWindow(h);
  // Cleared first, so that the error read below can only come from the failed post.
  SetLastError(0);
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // Zero is also a legal answer from a live window, so the return value alone does not tell a
  // caller that the window is gone.
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
  DWORD_PTR r = 5;
  EXPECT_EQ(SendMessageTimeout(h, WM_USER, 0, 0, SMTO_NORMAL, 100, &r), 0);
  EXPECT_FALSE(SendNotifyMessage(h, WM_USER, 0, 0));
  // A handle that never belonged to a window fails in the same way as one whose window was
  // destroyed.
  EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(0x12345), WM_USER, 0, 0));
}

TEST_F(WindowTest, CopyDataIsCopiedAndLimited) {
  HWND a = make(L"A", 0);
  char buf[] = "hello";
  COPYDATASTRUCT cds{9991, 5, buf};
  g_log.clear();
  EXPECT_EQ(SendMessage(a, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
  EXPECT_EQ(g_log.back(), "A.data=hello/9991");
  // One byte over the limit. RecordProc answers 1 to any WM_COPYDATA it gets, so the 0 below shows
  // that the message never reached it.
  std::vector<char> big(PL_COPYDATA_MAX + 1, 'x');
  COPYDATASTRUCT large{1, static_cast<DWORD>(big.size()), big.data()};
  SetLastError(0);
  EXPECT_EQ(SendMessage(a, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&large)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WindowTest, QuitCodeAndPostOrder) {
  HWND a = make(L"A", 0);
  PostMessage(a, WM_USER + 10, 1, 0);
  // Quitting is not a place in the queue: WM_QUIT appears only when the posted messages are used
  // up. The message posted after it is therefore still seen first.
  PostQuitMessage(18);
  PostMessage(a, WM_USER + 11, 2, 0);
  MSG m;
  std::vector<UINT> seen;
  while (GetMessage(&m, nullptr, 0, 0)) seen.push_back(m.message);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 10, WM_USER + 11}));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  // GetMessage returns 0 for WM_QUIT but still fills in the message, so the exit code can be read
  // from wParam after the loop.
  EXPECT_EQ(m.wParam, 18u);
}

TEST_F(WindowTest, TimersRunOnTheManualClock) {
  // Must come before the timers are set, so that their due times count from the manual clock. From
  // here on time moves only through pl_clock_advance.
  pl_clock_set_manual(true);
  HWND a = make(L"A", 0);
  // Static because a timer callback is a plain function pointer and its lambda can capture
  // nothing. It is cleared for repeated runs.
  static std::vector<UINT_PTR> procCalls;
  procCalls.clear();
  EXPECT_EQ(SetTimer(a, 2, 3000, nullptr), 2u);
  EXPECT_EQ(SetTimer(a, 14, 10000, nullptr), 14u);
  EXPECT_EQ(SetTimer(a, 2, 5000, nullptr), 2u);  // replaces the first one
  // Without a window the id passed in is ignored and a new one is returned. That value is needed
  // to kill the timer.
  UINT_PTR free = SetTimer(nullptr, 0, 1000, [](HWND, UINT, UINT_PTR id, DWORD) { procCalls.push_back(id); });
  EXPECT_NE(free, 0u);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  pl_clock_advance(1000);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // A timer with a callback also arrives as a message; the callback runs in DispatchMessage, not
  // when the clock moves.
  DispatchMessage(&m);
  EXPECT_EQ(procCalls, (std::vector<UINT_PTR>{free}));
  // It would repeat every second, and the check at 4 s expects an empty queue.
  KillTimer(nullptr, free);
  pl_clock_advance(3000);  // 4 s: the replaced 3 s timer does not fire
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // Now at 5 s, when timer 2 is due by its second setting.
  pl_clock_advance(1000);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 2u);
  // True only while the timer exists, hence false the second time. Left running, it would also be
  // due at 10 s, together with timer 14.
  EXPECT_TRUE(KillTimer(a, 2));
  EXPECT_FALSE(KillTimer(a, 2));
  // GetMessage waits on the clock: another thread moves it.
  std::thread mover([] { pl_clock_advance(6000); });
  // The clock goes from 5 s to 11 s, past the 10 s of timer 14. The outcome is the same whether
  // the clock moves before or during the wait.
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  mover.join();
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 14u);
  pl_clock_set_manual(false);
}

TEST_F(WindowTest, FindWindowAndRegisteredMessages) {
  HWND a = make(L"Launcher", 0);
  EXPECT_EQ(FindWindow(nullptr, L"Launcher"), a);
  EXPECT_EQ(FindWindow(L"rec", L"Launcher"), a);  // class names ignore case
  // Titles, unlike class names, must match in case.
  EXPECT_EQ(FindWindow(L"REC", L"launcher"), nullptr);
  EXPECT_EQ(FindWindow(L"NOSUCH", nullptr), nullptr);
  SetWindowText(a, L"Agent");
  EXPECT_EQ(FindWindow(nullptr, L"Agent"), a);
  wchar_t cls[16];
  // The length excludes the terminating zero, and the name comes back as it was registered.
  EXPECT_EQ(GetClassName(a, cls, 16), 3);
  EXPECT_STREQ(cls, L"REC");
  UINT m1 = RegisterWindowMessage(L"WM_POWER_MODE_CHANGE");
  // Registered messages start at 0xC000, clear of the WM_USER range. The same name, whatever its
  // case, gives the same number, which is how separate programs agree on one. An empty name gives
  // 0.
  EXPECT_GE(m1, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage(L"wm_power_mode_change"), m1);
  EXPECT_NE(RegisterWindowMessage(L"ZUL_MSG_BROADCAST"), m1);
  EXPECT_EQ(RegisterWindowMessage(L""), 0u);
}

TEST_F(WindowTest, ZOrderTopmostAndForeground) {
  HWND a = make(L"A", WS_VISIBLE);
  HWND b = make(L"B", WS_VISIBLE);
  EXPECT_EQ(GetForegroundWindow(), b);
  // Made topmost without being activated. At x = 480 with a width of 320 its right edge is 800,
  // the edge of the screen.
  SetWindowPos(a, HWND_TOPMOST, 480, 0, 320, 240, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  std::vector<PlWindowInfo> list;
  ASSERT_TRUE(pl_ws_list_windows(&list));
  ASSERT_GE(list.size(), 2u);
  // The list runs from the top window to the bottom one.
  EXPECT_EQ(list[0].hwnd, a);
  RECT r;
  GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 480);
  EXPECT_EQ(r.right, 800);
  GetClientRect(a, &r);
  // Client coordinates start at 0, so right and bottom equal the window's full width and height;
  // the window has no frame.
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 240);
  SetForegroundWindow(b);  // b comes to the top of the ordinary windows only
  ASSERT_TRUE(pl_ws_list_windows(&list));
  EXPECT_EQ(list[0].hwnd, a);
  EXPECT_EQ(list[1].hwnd, b);
  // Topmost is taken away first and the window then sent to the bottom. The zero position and size
  // are ignored because of SWP_NOMOVE and SWP_NOSIZE.
  SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_TRUE(pl_ws_list_windows(&list));
  EXPECT_EQ(list.back().hwnd, a);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
}

TEST_F(WindowTest, AHiddenWindowNeitherTakesNorKeepsTheForeground) {
  HWND a = make(L"A", WS_VISIBLE);
  HWND hidden = make(L"H", 0);
  ASSERT_EQ(GetForegroundWindow(), a);
  // The refusal must also leave the current foreground window as it was.
  EXPECT_FALSE(SetForegroundWindow(hidden));
  EXPECT_EQ(GetForegroundWindow(), a);
  // Made visible, then hidden at once (a program started for background
  // work only): the foreground goes back to the window the user sees.
  HWND brief = make(L"B", WS_VISIBLE);
  EXPECT_EQ(GetForegroundWindow(), brief);
  ShowWindow(brief, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), a);
  // A bar shown over the front window and hidden again does the same.
  ShowWindow(hidden, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), hidden);
  // The second way to hide a window; it must hand the foreground back just as ShowWindow does.
  SetWindowPos(hidden, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(GetForegroundWindow(), a);
}

TEST_F(WindowTest, TouchGoesToChildUnderPointOrCapture) {
  // The top window starts at (100, 100) and the child at (10, 20) inside it, so the child covers
  // the screen from (110, 120) to (210, 170).
  HWND top = make(L"T", WS_VISIBLE, nullptr, 0, {100, 100, 500, 400});
  HWND child = make(L"C", WS_CHILD | WS_VISIBLE, top, 0, {10, 20, 110, 70});
  // Takes the first paints out of the queue, so that the GetMessage calls below return only input.
  pump();
  g_log.clear();
  ASSERT_TRUE(pl_ws_tap(120, 130));  // inside the child: (10, 10) of it
  MSG m;
  // A tap makes two messages, down and then up, with the position counted from the child's corner:
  // 120 - 110 = 10 and 130 - 120 = 10.
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.hwnd, child);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 10);
  EXPECT_EQ(GET_Y_LPARAM(m.lParam), 10);
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONUP));
  // With the capture set, a touch outside every window still comes here.
  SetCapture(child);
  ASSERT_TRUE(pl_ws_touch(1, 700, 450));
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.hwnd, child);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_MOUSEMOVE));
  // The position stays relative to the capturing window even outside it: x is 590, though the
  // child is only 100 wide.
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 700 - 110);
  ReleaseCapture();
  // Keys go to the focus window.
  SetFocus(child);
  ASSERT_TRUE(pl_ws_key(VK_RETURN, true));
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.hwnd, child);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_RETURN));
}

TEST_F(WindowTest, PaintComesWhenNothingElseIsQueued) {
  HWND a = make(L"A", WS_VISIBLE);
  // Gets the first paint over with, so that the log below shows only the one asked for next.
  pump();
  g_log.clear();
  InvalidateRect(a, nullptr, FALSE);
  PostMessage(a, WM_USER + 20, 0, 0);
  pump();
  // The window was invalidated first, yet the posted message (1024 + 20 = 1044) overtakes the
  // paint. No ERASEBKGND follows because InvalidateRect was told not to erase.
  EXPECT_EQ(g_log, (std::vector<std::string>{"A.1044", "A.PAINT"}));
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  RECT upd;
  // Painting has emptied the update region, so no further WM_PAINT is due.
  EXPECT_FALSE(GetUpdateRect(a, &upd, FALSE));
}

TEST_F(WindowTest, MessageBoxAutoAnswerAndControlAnswer) {
  // With an answer set, MessageBox returns it without waiting for anybody. Setting 0 makes the
  // boxes below wait for a real answer.
  pl_msgbox_set_auto_answer(IDNO);
  EXPECT_EQ(MessageBox(nullptr, L"Quit?", L"Launcher", MB_YESNO), IDNO);
  pl_msgbox_set_auto_answer(0);
  HWND owner = make(L"Owner", WS_VISIBLE);
  // MessageBox blocks this thread until it is answered, so the answer has to come from another
  // one.
  std::thread answerer([] {
    // The control tool answers the box once it is on the screen.
    for (;;) {
      std::vector<PlWindowInfo> list;
      pl_ws_list_windows(&list);
      bool up = false;
      for (auto& w : list)
        if (w.title == L"Launcher") up = true;
      // Seeing the title is not enough: when the answer is not accepted, the loop tries again.
      if (up && pl_ws_answer_msgbox(nullptr, IDYES)) return;
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(MessageBox(owner, L"Quit?", L"Launcher", MB_YESNO), IDYES);
  answerer.join();
  // A touch on the box's second button ("No", centred on the screen).
  std::thread toucher([] {
    for (;;) {
      std::vector<PlWindowInfo> list;
      pl_ws_list_windows(&list);
      // The tap must wait until the box is the top window; an earlier one would land on the owner,
      // which fills the screen.
      if (!list.empty() && list[0].className == L"PL_MSGBOX") break;
      std::this_thread::yield();
    }
    // The screen's centre is (400, 240), so this point is 58 to the right of it and 62 below. A
    // change to the box's layout has to be followed here.
    pl_ws_tap(458, 302);
  });
  EXPECT_EQ(MessageBox(owner, L"Quit?", L"Launcher", MB_YESNO), IDNO);
  toucher.join();
  // The owner must be usable again once the box has closed.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(FindWindow(nullptr, L"Launcher"), nullptr);
}

TEST_F(WindowTest, StringTablesAndAccelerators) {
  static const PlStringEntry strings[] = {{1, L"Launcher"}, {2, L"LAUNCHER"}};
  // The first number is the table an entry belongs to. Both are in table 2, the one loaded below,
  // and Ctrl+A stands for command 40002.
  static const PlAccelEntry accels[] = {{2, {FVIRTKEY | FCONTROL, 'A', 40002}}, {2, {FVIRTKEY | FCONTROL, 'Q', 1}}};
  pl_string_table(strings, 2);
  pl_accel_table(accels, 2);
  wchar_t buf[100];
  EXPECT_EQ(LoadString(nullptr, 1, buf, 100), 8);
  EXPECT_STREQ(buf, L"Launcher");
  // Room for 4 characters holds 3 and the terminating zero; the length returned is that of the cut
  // text.
  EXPECT_EQ(LoadString(nullptr, 2, buf, 4), 3);  // cut, always terminated
  EXPECT_STREQ(buf, L"LAU");
  EXPECT_EQ(LoadString(nullptr, 99, buf, 100), 0);
  HACCEL acc = LoadAccelerators(nullptr, MAKEINTRESOURCE(2));
  ASSERT_TRUE(acc);
  static std::vector<WPARAM> commands;
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // The command id is in the low word; the high word only tells where the command came from.
    if (m == WM_COMMAND) commands.push_back(LOWORD(w));
    return DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = L"ACC";
  RegisterClass(&wc);
  HWND h = CreateWindow(L"ACC", L"acc", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Created without make, so it is added by hand for TearDown to destroy.
  made_.push_back(h);
  // These messages are built by hand and never queued. Whether Ctrl is down is learned from the
  // messages given to TranslateAccelerator, so the Ctrl messages have to pass through it too,
  // though they return 0 themselves.
  MSG ctrl{h, WM_KEYDOWN, VK_CONTROL, 0, 0, {0, 0}};
  MSG a{h, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
  MSG ctrlUp{h, WM_KEYUP, VK_CONTROL, 0, 0, {0, 0}};
  EXPECT_EQ(TranslateAccelerator(h, acc, &a), 0);  // A alone is no accelerator
  EXPECT_EQ(TranslateAccelerator(h, acc, &ctrl), 0);
  EXPECT_EQ(TranslateAccelerator(h, acc, &a), 1);
  // Releases Ctrl again, so that it does not stay down for later calls.
  EXPECT_EQ(TranslateAccelerator(h, acc, &ctrlUp), 0);
  // No message loop has run: the command was sent straight to the window, not posted. The lone A
  // added nothing.
  EXPECT_EQ(commands, (std::vector<WPARAM>{40002}));
  DestroyAcceleratorTable(acc);
}

TEST_F(WindowTest, WindowDataEnumerationAndWaits) {
  HWND a = make(L"A", WS_VISIBLE);
  HWND b = make(L"B", WS_DISABLED);
  // Returns the previous value, which is 0 for a new window.
  EXPECT_EQ(SetWindowLong(a, GWL_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLong(a, GWL_USERDATA), 1234);
  EXPECT_TRUE(GetWindowLong(b, GWL_STYLE) & WS_DISABLED);
  EXPECT_FALSE(IsWindowEnabled(b));
  EnableWindow(b, TRUE);
  EXPECT_TRUE(IsWindowEnabled(b));
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_FALSE(IsWindowVisible(b));
  std::vector<HWND> seen;
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        // The callback cannot capture, so the vector comes in through the LPARAM. Returning TRUE
        // keeps the enumeration going.
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_NE(std::find(seen.begin(), seen.end(), a), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), b), seen.end());
  // Empties the queue, so that the first wait can end only through the event.
  pump();
  // MsgWaitForMultipleObjects: an event, then a posted message.
  HANDLE ev = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  // The event starts signalled and resets itself, so this wait uses it up. The next one can then
  // end only through the posted message.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  std::thread poster([a] { PostMessage(a, WM_USER + 30, 0, 0); });
  // Input is reported as the index after the last handle, here 1 for a single handle.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  // Input stays "new" until the queue is looked at.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  pump();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(ev);
}

TEST_F(WindowTest, WindowsOfAnEndedThreadGo) {
  HWND plain = nullptr;
  std::thread t(
      [&] { plain = CreateWindow(L"REC", L"T", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr); });
  t.join();
  // Proves that the window was created at all; otherwise the check below would pass for a null
  // handle.
  ASSERT_TRUE(plain);
  // A window belongs to the thread that created it, and the cleanup must be finished by the time
  // join returns.
  EXPECT_FALSE(IsWindow(plain));
  HWND fromPlatformThread = nullptr;
  HANDLE th = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        *static_cast<HWND*>(p) = CreateWindow(L"REC", L"P", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        return 0;
      },
      &fromPlatformThread, 0, nullptr);
  // The same holds for a platform thread: its windows must be gone once its handle is signalled.
  WaitForSingleObject(th, INFINITE);
  CloseHandle(th);
  ASSERT_TRUE(fromPlatformThread);
  EXPECT_FALSE(IsWindow(fromPlatformThread));
  EXPECT_EQ(FindWindow(L"REC", L"P"), nullptr);
}

}  // namespace
