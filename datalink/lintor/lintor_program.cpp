/*
 * Runs a hidden window whose message loop ties COM0, the dial-up call and the relay socket
 * together. The serial reader thread hands its bytes to the window thread, which gives them to the
 * modem parser in command mode and to PPP in data mode. A dial starts one thread that waits for
 * the call and another that runs the link, and both report back by posted messages. They share
 * state_, the two events and connectCancel_ with the window thread.
 */
#include "lintor_program.h"

#include <shared/messages.h>
#include <shared/window_names.h>

#include <cstring>

#include "lintor_ras.h"
#include "ppp_frame.h"
#include "program_window.h"

namespace {
LintorProgram* g_program = nullptr;

LRESULT CALLBACK LintorWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_program) return g_program->WindowProc(hwnd, msg, wParam, lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

const PlStringEntry kStrings[] = {{1, L"Lintor"}, {2, L"LINTOR"}};

// Waits for a thread and closes its handle; a thread that does not end in
// time is left to the process end (its handle is still closed).
void Join(HANDLE* thread, DWORD ms) {
  if (!*thread) return;
  WaitForSingleObject(*thread, ms);
  CloseHandle(*thread);
  *thread = nullptr;
}

constexpr DWORD kServerJoinMs = 10000;
constexpr DWORD kConnectJoinMs = 12000;
}  // namespace

// The link gets no receive event yet because Run creates it later and passes it on with
// SetRxEvent.
LintorProgram::LintorProgram() : relay_(&state_, &relaySocket_, this), link_(&relay_, nullptr) { g_program = this; }

LintorProgram::~LintorProgram() { g_program = nullptr; }

int LintorProgram::Run(HINSTANCE instance) {
  SetThreadDescription(GetCurrentThread(), L"lintor-window");
  mutex_ = CreateMutex(nullptr, TRUE, names::kLintorMutex);
  if (!mutex_) return 0;
  // CreateMutex returns a handle even when the mutex already exists, so a second instance has to
  // close it; it doesn't own the mutex and so must not release it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex_);
    mutex_ = nullptr;
    return 0;
  }
  // The events exist before the window opens COM0, so that early bytes find them.
  rxEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Both events reset themselves: a set made before the wait is kept, but several sets may merge
  // into one wake-up.
  connectEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!rxEvent_ || !connectEvent_) {
    OutputDebugString(L"[E] Fail to CreateEvent!\r\n");
    return 0;
  }
  link_.SetRxEvent(rxEvent_);
  config_ = lintor_read_link_config();
  lintor_net_setup(this, &relay_, rxEvent_);

  rasMessage_ = RegisterWindowMessage(msg::kKorvexRasConnect);
  hwnd_ = CreateProgramWindow(instance, kStrings, LintorWndProc);
  if (!hwnd_) return 0;

  if (!lintor_load_middleware(&mw_)) return 0;
  if (mw_.RegisterClient) client_ = mw_.RegisterClient(hwnd_);
  lintor_set_modem_init();

  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return static_cast<int>(m.wParam);
}

void LintorProgram::OnCreate(HWND hwnd) {
  // Stored here as well as in Run, because the reader thread can deliver bytes to hwnd_ as soon as
  // COM0 opens, before window creation has returned.
  hwnd_ = hwnd;
  socket_ = std::make_unique<GimbletWnd>(hwnd);
  relaySocket_.Attach(socket_.get());
  serial_.Open(this, 0, 115200, 'N', 8, 1, EV_CTS | EV_RXCHAR);
}

void LintorProgram::OnDestroy() {
  // Everything started here is stopped and waited for before what it uses goes.
  link_.Stop();
  serial_.Close();
  // The flag goes up before the event, so that the woken thread finds it set and doesn't take the
  // wake-up for a connected call.
  connectCancel_ = true;
  if (connectEvent_) SetEvent(connectEvent_);
  JoinConnectThread();
  JoinServerThread();
  // Detached before the socket is freed, so that later relay calls find null and not a dangling
  // pointer.
  relaySocket_.Attach(nullptr);
  socket_.reset();
  lintor_net_setup(nullptr, nullptr, nullptr);
  if (rxEvent_) CloseHandle(rxEvent_);
  if (connectEvent_) CloseHandle(connectEvent_);
  rxEvent_ = connectEvent_ = nullptr;
  if (mw_.DeregisterClient) mw_.DeregisterClient(client_);
  lintor_free_middleware(&mw_);
  if (mutex_) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = nullptr;
  }
  PostQuitMessage(0);
}

LRESULT LintorProgram::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (rasMessage_ && msg == rasMessage_) {
    OnRasConnect(static_cast<int>(wParam));
    return 0;
  }
  switch (msg) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_PAINT:
    case WM_COMMAND:
      return 0;
    case WM_LINTOR_SERIAL: {
      const BYTE* bytes = reinterpret_cast<const BYTE*>(lParam);
      DWORD count = static_cast<DWORD>(wParam);
      if (state_.dataMode) {
        ppp_rx_put(bytes, count);  // sets the receive event
      } else {
        modem_.ParseBytes(bytes, count);
      }
      return 0;
    }
    case WM_LINTOR_SOCK_CREATE:
      relay_.OnSockCreate();
      return 0;
    case WM_LINTOR_SOCK_CLOSE:
      relay_.OnSockClose();
      return 0;
    case WM_LINTOR_SOCK_CONNECT:
      relay_.OnSockConnect();
      return 0;
    case WM_LINTOR_SOCK_CLEAR:
      relay_.OnSockClear();
      return 0;
    case WM_LINTOR_CONNECTED:
      // A ConnectThread of a dial that "$TME" or a new dial ended is no
      // longer held: its late message changes nothing.
      if (!connectThread_) return 0;
      modem_.OnConnected();
      // Joining also clears connectThread_, so OnRasConnect passes later state changes to the
      // relay instead of signalling the dial.
      JoinConnectThread();
      return 0;
    case SOCK_ONRECEIVE:
      OutputDebugString(L"= SOCK_ONRECEIVE =\r\n");
      if (rxEvent_) SetEvent(rxEvent_);
      return 0;
    case SOCK_ONCLOSE:
      // The relay loop passes the server's close on to the pay device.
      if (rxEvent_) SetEvent(rxEvent_);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void LintorProgram::OnRasConnect(int s) {
  // Stored before the event is set, so that the ConnectThread reads the new state when it wakes.
  state_.eDataState = static_cast<WORD>(s);
  wchar_t line[48];
  wsprintf(line, L"eDataState(%d)\r\n", s);
  OutputDebugString(line);
  if (s == LINTOR_DATA_UP && connectThread_) {
    SetEvent(connectEvent_);
    return;
  }
  relay_.OnDataState(s);
}

int LintorProgram::DataConnect() { return mw_.DataConnect ? mw_.DataConnect(client_) : 0; }

void LintorProgram::DataDisconnect() {
  if (mw_.DataDisconnect) mw_.DataDisconnect(client_);
}

void LintorProgram::SetPayState(int state) {
  if (mw_.SetPayState) mw_.SetPayState(hwnd_, state);
}

DWORD LintorProgram::GetRasState() { return lintor_ras_state(); }

void LintorProgram::Sleep(DWORD ms) {
  // connectCancel_ stays true after StopThreads until the next StartConnectThread, so the window
  // thread is exempt; otherwise its own waits, such as the 4000 ms after a "$TMS", would be
  // skipped. A sleep already under way is not cut short.
  if (connectCancel_ && GetCurrentThreadId() != GetWindowThreadProcessId(hwnd_, nullptr)) return;
  ::Sleep(ms);
}

void LintorProgram::Answer(const char* text) { serial_.Write(text, static_cast<DWORD>(strlen(text))); }

void LintorProgram::JoinConnectThread() { Join(&connectThread_, kConnectJoinMs); }

void LintorProgram::JoinServerThread() { Join(&serverThread_, kServerJoinMs); }

void LintorProgram::StopThreads() {
  if (connectThread_) {
    connectCancel_ = true;
    SetEvent(connectEvent_);
    JoinConnectThread();
  }
  if (serverThread_) {
    // Back in command mode the link has ended; its thread only finishes up.
    link_.Stop();
    JoinServerThread();
  }
}

BOOL LintorProgram::StartServerThread() {
  // The old thread is waited for before ClearStop, which could otherwise withdraw the stop request
  // it still has to see, and before its handle is overwritten.
  JoinServerThread();
  link_.ClearStop();
  serverThread_ = CreateThread(nullptr, 0, ServerThreadProc, this, 0, nullptr);
  return serverThread_ != nullptr;
}

BOOL LintorProgram::StartConnectThread() {
  connectCancel_ = false;
  connectThread_ = CreateThread(nullptr, 0, ConnectThreadProc, this, 0, nullptr);
  return connectThread_ != nullptr;
}

// Session lasts as long as the link. Command mode is then restored and the relay told, while
// closing and clearing the socket are posted so that they run on the window thread, in that order.
DWORD WINAPI LintorProgram::ServerThreadProc(LPVOID self) {
  auto* p = static_cast<LintorProgram*>(self);
  SetThreadDescription(GetCurrentThread(), L"lintor-server");
  p->link_.Session(p->config_);
  p->InterfaceClosed();
  p->relay_.EndLink();
  p->Post(WM_LINTOR_SOCK_CLOSE);
  p->Post(WM_LINTOR_SOCK_CLEAR);
  return 0;
}

DWORD WINAPI LintorProgram::ConnectThreadProc(LPVOID self) {
  auto* p = static_cast<LintorProgram*>(self);
  SetThreadDescription(GetCurrentThread(), L"lintor-connect");
  lintor_connect_wait(&p->state_, p);
  return 0;
}

BOOL LintorProgram::WaitConnectEvent(DWORD ms) {
  if (connectCancel_) return FALSE;
  // Checked again after the wait because StopThreads sets this same event just to wake the thread.
  return WaitForSingleObject(connectEvent_, ms) == WAIT_OBJECT_0 && !connectCancel_;
}

void LintorProgram::PostConnected() {
  if (!connectCancel_) PostMessage(hwnd_, WM_LINTOR_CONNECTED, 0, 0);
}

void LintorProgram::Post(UINT message) {
  if (hwnd_) PostMessage(hwnd_, message, 0, 0);
}

void LintorProgram::InterfaceClosed() {
  // The line is reset while data mode still holds. Once dataMode is 0 the window thread may be
  // parsing new bytes, and a reset then could throw away the start of a command.
  modem_.ResetLine();
  state_.dataMode = 0;
}

void LintorProgram::OnSerialData(const BYTE* data, DWORD count) {
  // The serial-port class's reader thread, named on its first delivery.
  static thread_local bool named = false;
  if (!named) named = SetThreadDescription(GetCurrentThread(), L"lintor-serial") == S_OK;
  // SendMessage returns only after the window has handled the bytes, so the reader's buffer stays
  // valid meanwhile and blocks keep their order.
  SendMessage(hwnd_, WM_LINTOR_SERIAL, count, reinterpret_cast<LPARAM>(data));
}

BOOL LintorProgram::Write(const BYTE* data, DWORD count) {
  // A short write counts as a failure: 50 bytes taken of a 60-byte frame gives FALSE.
  return serial_.Write(data, count) == static_cast<int>(count);
}
