/*
 * Runs one hidden window whose thread does the work, driven by timers, posted messages and serial
 * bytes. WM_CREATE leads to InitAgent, which opens the request queue and only then starts the
 * event thread, the dial-up entry, the GPS receiver and the timers. The event thread touches no
 * engine itself: it turns signalled handles into posted messages, so that modem and queue work
 * stays on the window thread. DeInitAgent joins that thread before it closes the queue, and the
 * started_ flag lets it be called more than once.
 */
#include "agent.h"

#include <cwchar>

#include "agent_log.h"
#include "shared/messages.h"
#include "shared/registry_keys.h"
#include "shared/window_names.h"
#include "ubx_messages.h"

namespace {
Agent* g_agent = nullptr;  // the one Agent of the process, for the window procedure
const wchar_t* kClassName = L"AGENT";
}  // namespace

// ---- programs ---------------------------------------------------------------------

bool ProgramRunner::FileExists(const wchar_t* path) {
  // The test is a real open for reading that shares reading only, so a file another program holds
  // open for writing counts as absent.
  HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool ProgramRunner::RunProgram(const wchar_t* path, const wchar_t* args) {
  SHELLEXECUTEINFO info = {};
  info.cbSize = sizeof info;
  info.lpVerb = L"open";
  info.lpFile = path;
  info.lpParameters = args;
  info.nShow = SW_HIDE;
  // fMask stays zero, so no process handle comes back and none has to be closed. True means the
  // start was accepted, not that the program is ready.
  if (!ShellExecuteEx(&info)) {
    AgentLog("[E] Fail to ShellExecuteEx %lu", static_cast<unsigned long>(GetLastError()));
    return false;
  }
  return true;
}

// ---- object and window -----------------------------------------------------------------

Agent::Agent(const AgentBindings& bindings)
    : b_(bindings),
      programs_(bindings.programs ? bindings.programs : &defaultRunner_),
      commandEvent_(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      replayDoneEvent_(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      stopEvent_(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      modemHost_(this, commandEvent_),
      engine_(&modemHost_, bindings.mw),
      gps_(bindings.mw),
      dataCall_(&engine_, &modemHost_, bindings.mw, bindings.ras),
      nav_(bindings.nav ? bindings.nav : &defaultNav_) {
  // Must be set before the window is created: WndProc finds the object only through this pointer,
  // and WM_CREATE arrives while CreateWindowEx is still running.
  g_agent = this;
  powerModeMessage_ = RegisterWindowMessage(msg::kPowerModeChange);
  // These hooks are joined here because dataCall_ is itself built from the host and the engine,
  // which are constructed before it.
  modemHost_.dataCallBusy = [this] { return dataCall_.Busy(); };
  modemHost_.hangUpDataForDial = [this] { dataCall_.HangUpData(); };
}

Agent::~Agent() {
  AgentLog("~Agent()");
  // Still true when the window was never destroyed, as when it was made without a message loop.
  // After WM_DESTROY the flag is false and this step is skipped.
  if (started_) DeInitAgent();
  modemHost_.PortClose();
  engine_.state().atQueue.clear();
  // Closed last: the modem engine and the replay thread may still set them.
  for (HANDLE h : {commandEvent_, replayDoneEvent_, stopEvent_})
    if (h) CloseHandle(h);
  if (g_agent == this) g_agent = nullptr;
}

HWND Agent::CreateAgentWindow(HINSTANCE instance) {
  static const PlStringEntry strings[] = {{1, L"Agent"}, {2, L"AGENT"}};
  pl_string_table(strings, 2);
  wchar_t cls[16] = {}, title[16] = {};
  LoadString(instance, 2, cls, 16);
  LoadString(instance, 1, title, 16);
  WNDCLASS wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = cls[0] ? cls : kClassName;
  RegisterClass(&wc);
  // WM_CREATE is handled inside this call, so InitAgent has already run when the handle is
  // returned. Without WS_VISIBLE the window does not show.
  return CreateWindowEx(0, wc.lpszClassName, title[0] ? title : names::kAgent, WS_DISABLED, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

int Agent::RunMain(HINSTANCE instance) {
  if (!CreateAgentWindow(instance)) return 0;
  MSG msg;
  // GetMessage gives 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the loop on
  // both.
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK Agent::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_agent) return DefWindowProc(hwnd, msg, wParam, lParam);
  // Taken here because CreateWindowEx has not returned yet. Messages that come before WM_CREATE
  // fail the next test and get the default handling.
  if (msg == WM_CREATE) g_agent->hwnd_ = hwnd;
  if (hwnd != g_agent->hwnd_) return DefWindowProc(hwnd, msg, wParam, lParam);
  return g_agent->OnMessage(msg, wParam, lParam);
}

LRESULT Agent::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      InitAgent();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty paint pair marks the window as painted; without it WM_PAINT would keep coming
      // back.
      BeginPaint(hwnd_, &ps);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_COPYDATA:
      return 0;
    case WM_DESTROY:
      DeInitAgent();
      PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_AGENT_ATCOMMAND:
      engine_.OnAtCommand();
      return 0;
    case WM_AGENT_MSGQUEUE:
      if (b_.queue) OnMessageQueue(*b_.queue, *this);
      return 0;
    case WM_AGENT_COMMDATA:
      engine_.OnModemData(reinterpret_cast<const char*>(lParam), static_cast<size_t>(wParam));
      return 0;
    default:
      if (OnWndMsg(msg, wParam, lParam)) return 0;
      return DefWindowProc(hwnd_, msg, wParam, lParam);
  }
}

void Agent::OnSerialData(const BYTE* data, DWORD count) {
  // SendMessage holds the calling thread until OnModemData has returned, so the buffer can be
  // passed as a bare pointer. Bytes that come before the window exists are dropped.
  if (hwnd_) SendMessage(hwnd_, WM_AGENT_COMMDATA, count, reinterpret_cast<LPARAM>(data));
}

// ---- start and stop -------------------------------------------------------------------

void Agent::InitAgent() {
  // The queue comes first because the event thread fetches its handle once, at its start. On
  // failure started_ stays false and the window lives on without its services.
  if (!b_.queue || !b_.queue->Open()) {
    AgentLog("CreateMsgQueue Error!");
    return;
  }
  started_ = true;
  eventThread_ = CreateThread(nullptr, 0, EventThreadProc, this, 0, nullptr);
  if (!eventThread_) AgentLog("[E] Fail to CreateThread(Event) %lu", static_cast<unsigned long>(GetLastError()));
  if (b_.ras) {
    b_.ras->SetNotifyWindow(hwnd_);
    b_.ras->CreateEntry();
  }
  gps_.OpenGPS(1);
  SetTimer(hwnd_, TIMER_AGENT_TICK, kAgentTickMs, nullptr);
  SetTimer(hwnd_, TIMER_GPS_CHECK, kGpsCheckMs, nullptr);
  AgentLog("InitAgent()");
}

void Agent::DeInitAgent() {
  AgentLog("DeInitAgent()");
  if (!started_) return;
  started_ = false;
  // The event thread waits on the queue and the events: it ends before
  // any of them is closed.
  SetEvent(stopEvent_);
  // The wait cannot deadlock with the window thread, since the event thread uses PostMessage,
  // which does not wait for the receiver.
  if (eventThread_) {
    WaitForSingleObject(eventThread_, INFINITE);
    CloseHandle(eventThread_);
    eventThread_ = nullptr;
  }
  KillTimer(hwnd_, TIMER_AGENT_TICK);
  if (modemHost_.PortIsOpen()) modemHost_.PortClose();
  b_.queue->Close();
  gps_.OpenGPS(0);
}

DWORD WINAPI Agent::EventThreadProc(LPVOID self) {
  static_cast<Agent*>(self)->AgentEventThread();
  return 0;
}

void Agent::AgentEventThread() {
  // The position in this array decides the branch below. When several handles are signalled the
  // lowest index is reported, so a busy queue could hide the stop event at index 3; the separate
  // check after each wake catches it.
  const HANDLE waits[4] = {commandEvent_, b_.queue->Handle(), replayDoneEvent_, stopEvent_};
  for (;;) {
    DWORD r = WaitForMultipleObjects(4, waits, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) {
      PostMessage(hwnd_, WM_AGENT_ATCOMMAND, 0, 0);
    } else if (r == WAIT_OBJECT_0 + 1) {
      // The queue handle stays signalled until the window thread has read the records, so this may
      // post several times for one batch. The surplus messages find the queue empty and do
      // nothing.
      PostMessage(hwnd_, WM_AGENT_MSGQUEUE, 0, 0);
    } else if (r == WAIT_OBJECT_0 + 2) {
      // The replay thread has ended; the window thread closes its handle at the next replay.
    } else {
      return;  // stop event, or a wait that can no longer succeed
    }
    // A short pause after each wake; the stop event cuts it short.
    if (WaitForSingleObject(stopEvent_, 10) == WAIT_OBJECT_0) return;
  }
}

// ---- timers and messages -----------------------------------------------------------------

void Agent::OnTimer(UINT_PTR id) {
  switch (id) {
    case TIMER_AGENT_TICK:
      engine_.OnTick();
      gps_.ReadGPS(engine_.state().tickCounter);
      break;
    case TIMER_POWER_DOWN:
      // True leaves the timer running, so PowerDown is called again after another 50000 ms; false
      // ends the series.
      if (!PowerDown(b_.power ? *b_.power : static_cast<PowerDownHost&>(*this))) KillTimer(hwnd_, TIMER_POWER_DOWN);
      break;
    case TIMER_GPS_CHECK:
      // A receiver without a fix is cold-started once, unless a cold start
      // (a client's, such as the service tool's GPS test) is still searching:
      // a second one would throw that search away and start it over.
      if (gps_.position().valid == 0 && !gps_.ColdStartUnderWay()) gps_.ResetGPS(GPS_RESET_COLD);
      // A timer repeats until it is killed, so this makes the check happen once, 110 seconds after
      // the start.
      KillTimer(hwnd_, TIMER_GPS_CHECK);
      break;
    default:
      break;
  }
}

bool Agent::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A failed registration leaves 0, which is also the number of WM_NULL and must not pass for a
  // power change.
  if (msg == powerModeMessage_ && powerModeMessage_ != 0) {
    if (lParam == msg::kPowerAccOff) {
      AgentLog("KEY_ACC_OFF");
      accOff_ = true;
      // Setting a live timer id restarts it, so a repeated off notice begins the 50 seconds anew.
      // An on notice within that time cancels the power-down.
      SetTimer(hwnd_, TIMER_POWER_DOWN, kPowerDownDelayMs, nullptr);
    } else if (lParam == msg::kPowerAccOn) {
      AgentLog("KEY_ACC_ON");
      accOff_ = false;
      KillTimer(hwnd_, TIMER_POWER_DOWN);
    }
    return true;
  }
  if (msg == WM_RASDIALEVENT) {
    dataCall_.OnRasDialEvent(static_cast<DWORD>(wParam));
    return true;
  }
  if (msg == msg::kSocketError) {
    AgentLog("OnWndMsg: Socket Error %d", static_cast<int>(wParam));
    if (static_cast<int>(wParam) == kSocketTimedOut) engine_.ResetModem(true);
    return true;
  }
  return false;
}

// ---- data-link programs --------------------------------------------------------------------

bool Agent::ProgramFile(const wchar_t* exe, wchar_t* path, size_t size) {
  HKEY key = nullptr;
  wchar_t folder[64] = {};  // 128 bytes
  // One character is held back so that a value stored without its terminator still ends in a zero:
  // 126 of the 128 bytes, or 63 characters. A longer value makes the query fail.
  DWORD bytes = sizeof folder - sizeof(wchar_t);
  bool ok = RegOpenKeyEx(HKEY_LOCAL_MACHINE, regkeys::kKorvex, 0, KEY_READ, &key) == ERROR_SUCCESS &&
            RegQueryValueEx(key, regkeys::kProgramPath, nullptr, nullptr, reinterpret_cast<LPBYTE>(folder), &bytes) ==
                ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  if (!ok) {
    AgentLog("[E] Fail to RegQueryValueEx");
    return false;
  }
  // The size counts characters, not bytes. The longest folder with a backslash and "Lintor.exe"
  // makes 63 + 1 + 10 = 74, well within MAX_PATH.
  std::swprintf(path, size, L"%ls\\%ls", folder, exe);
  return true;
}

void Agent::StartLintor() {
  if (FindWindow(nullptr, names::kLintor)) {
    AgentLog("PaySystem already running!");
    return;
  }
  wchar_t path[MAX_PATH];
  if (ProgramFile(L"Lintor.exe", path, MAX_PATH) && programs_->FileExists(path)) programs_->RunProgram(path, nullptr);
}

void Agent::CloseLintor() {
  HWND lintor = FindWindow(nullptr, names::kLintor);
  if (!lintor) return;
  // A hung Lintor must not stall the Agent's window thread.
  DWORD_PTR result = 0;
  // A window already known to be hung fails at once, a slow one gets up to 5000 ms. Failure is
  // only logged; the program is not ended by force.
  if (!SendMessageTimeout(lintor, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, kLintorCloseTimeoutMs, &result))
    AgentLog("[E] Lintor did not answer WM_CLOSE");
}

void Agent::CheckSocket(int code) {
  AgentLog("CheckSocket %d", code);
  const ModemState& s = engine_.state();
  // Goes on only for a timeout with service, a data connection and a usable signal. An Ec/Io of
  // -11 with an RSSI of -101 still passes, -12 or -102 does not, and neither do the CaiInfo
  // defaults of -31 and -128.
  if (code != kSocketTimedOut || s.ServiceState != SERVICE_IN || s.caiInfo.ecio < -11 || s.caiInfo.rssi < -101 ||
      !dataCall_.HasConnection())
    return;
  wchar_t path[MAX_PATH];
  if (!ProgramFile(L"Gimblet.exe", path, MAX_PATH) || !programs_->FileExists(path)) return;
  wchar_t args[32];
  std::swprintf(args, 32, L"-h %d", static_cast<int>(reinterpret_cast<intptr_t>(hwnd_)));
  programs_->RunProgram(path, args);
}

// ---- power-down steps of the Agent itself ------------------------------------------------------

DWORD WINAPI Agent::CloseNavigationThreadProc(LPVOID self) {
  auto* agent = static_cast<Agent*>(self);
  agent->nav_.CloseNavigation(agent->hwnd_);
  return 0;
}

void Agent::StartCloseNavigation() {
  HANDLE h = CreateThread(nullptr, 0, CloseNavigationThreadProc, this, 0, nullptr);
  // Closing the handle does not stop the thread. Nothing joins it, so the Agent must outlive the
  // CloseNavigation call.
  if (h) CloseHandle(h);
}

void Agent::WaitForPowerLoss() {
  // Never returns, so the calling thread handles no further messages.
  for (;;) ::Sleep(INFINITE);
}
