// The Agent: one hidden window ("Agent", class "AGENT") whose thread does
// all the work: the modem engine, the GPS receiver, the data call, the
// requests of "Message Queue", the ignition timer and the power-down. An
// event thread turns the command event and the request queue into posted
// messages.
#pragma once

#include <windows.h>
#include <pl_ras.h>

#include <atomic>
#include <memory>

#include "agent_requests.h"
#include "data_call.h"
#include "gps_receiver.h"
#include "middleware_sink.h"
#include "modem_engine.h"
#include "modem_port_host.h"
#include "navigation.h"
#include "power_down.h"

#define WM_AGENT_ATCOMMAND 0x501
#define WM_AGENT_MSGQUEUE 0x503
#define WM_AGENT_COMMDATA 0x504

enum AgentTimer : UINT_PTR {
  TIMER_AGENT_TICK = 1000,
  TIMER_POWER_DOWN = 1001,
  TIMER_GPS_CHECK = 1002,
};
inline constexpr UINT kAgentTickMs = 1000;
inline constexpr UINT kPowerDownDelayMs = 50000;
inline constexpr UINT kGpsCheckMs = 110000;
inline constexpr UINT kLintorCloseTimeoutMs = 5000;
inline constexpr int kSocketTimedOut = 10060;  // WSAETIMEDOUT

// The read end of "Message Queue" (the platform's queue, or a fake).
class RequestQueue : public RequestSource {
 public:
  virtual bool Open() = 0;
  // Signalled while records wait.
  virtual HANDLE Handle() = 0;
  virtual void Close() = 0;
};

// Starts a program with the shell's execute call, without waiting
// (the platform's, or a fake).
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual bool FileExists(const wchar_t* path);
  virtual bool RunProgram(const wchar_t* path, const wchar_t* args);
};

// What the program binds the Agent to. power may be null: the Agent's own
// platform steps then run the power-down.
struct AgentBindings {
  AgentMiddleWare* mw = nullptr;
  RasDialer* ras = nullptr;
  RequestQueue* queue = nullptr;
  NavigationLink* nav = nullptr;
  ProgramRunner* programs = nullptr;
  PowerDownHost* power = nullptr;
};

class Agent : public AgentActions, public SerialReceiver, public PowerDownHost {
 public:
  explicit Agent(const AgentBindings& bindings);
  ~Agent() override;

  // Registers the class, creates the hidden window (WM_CREATE starts the
  // services) and runs the message loop; 0 when the window cannot be made.
  int RunMain(HINSTANCE instance);
  // Registers the class and creates the window without a loop (tests).
  HWND CreateAgentWindow(HINSTANCE instance);

  HWND window() const { return hwnd_; }
  ModemEngine& engine() { return engine_; }
  GpsReceiver& gps() { return gps_; }
  DataCall& dataCall() { return dataCall_; }
  bool AccOff() override { return accOff_; }
  bool Started() const { return started_; }
  // The event thread has been started and not yet joined.
  bool EventThreadRunning() const { return eventThread_ != nullptr; }

  // ---- AgentActions ----
  bool ModemRequest(const AgentRequest& request) override { return engine_.OnModemRequest(request); }
  void UserRouteCancel() override { nav_.UserRouteCancel(); }
  void UserRouteSearch(int32_t first, int32_t second, int32_t flag) override {
    nav_.UserRouteSearch(first, second, flag);
  }
  void StartRouteReplay(uint32_t count, const RoutePoint* points) override {
    nav_.StartRouteReplay(count, points, replayDoneEvent_);
  }
  void RASConnect() override { dataCall_.RASConnect(); }
  void HangUpData() override { dataCall_.HangUpData(); }
  void SetPositionReport(int32_t id, int32_t period) override {
    gps_.SetPositionReport(id, period, engine_.state().tickCounter);
  }
  void ResetGPS(int type) override { gps_.ResetGPS(type); }
  void StartLintor() override;
  void CloseLintor() override;
  void CheckSocket(int code) override;

  // ---- PowerDownHost: the Agent's own steps ----
  DWORD Now() override { return GetTickCount(); }
  void Sleep(DWORD ms) override { ::Sleep(ms); }
  void DeInitAgent() override;
  void StartCloseNavigation() override;
  void CloseTaskWindows() override { ::CloseTaskWindows(); }
  void TerminateProcesses() override { ::TerminateProcesses(); }
  void DismountStorage() override { ::DismountStorage(); }
  bool DataCallBusy() override { return dataCall_.Busy(); }
  void PowerOff() override { PowerOffDevices(); }
  void WaitForPowerLoss() override;

  void InitAgent();

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static DWORD WINAPI EventThreadProc(LPVOID self);
  static DWORD WINAPI CloseNavigationThreadProc(LPVOID self);
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  bool OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);
  void AgentEventThread();
  // The modem reader thread's bytes, handed to the window thread.
  void OnSerialData(const BYTE* data, DWORD count) override;
  // "ProgramPath" + "\" + exe; false when the value is missing.
  bool ProgramFile(const wchar_t* exe, wchar_t* path, size_t size);

  AgentBindings b_;
  ProgramRunner defaultRunner_;
  PlatformNavigationLink defaultNav_;
  ProgramRunner* programs_;
  HWND hwnd_ = nullptr;
  UINT powerModeMessage_ = 0;
  HANDLE commandEvent_ = nullptr;
  HANDLE replayDoneEvent_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  HANDLE eventThread_ = nullptr;
  bool started_ = false;
  bool accOff_ = false;
  ModemPortHost modemHost_;
  ModemEngine engine_;
  GpsReceiver gps_;
  DataCall dataCall_;
  Navigation nav_;
};
