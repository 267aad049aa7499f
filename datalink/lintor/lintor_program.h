// The Lintor program: its hidden window and the messages it handles, COM0,
// MiddleWare, the threads of a dial (ConnectThread, ServerThread) and the
// socket. One instance per process, made by WinMain.
#pragma once

#include <windows.h>

#include <memory>

#include "gimblet_socket.h"
#include "lintor_link.h"
#include "lintor_modem.h"
#include "lintor_relay.h"
#include "lintor_settings.h"
#include "serial_port.h"

// The relay's socket operations on the program's GimbletWnd.
// The relay's socket operations on the program's GimbletWnd (none before
// WM_CREATE made it and after WM_DESTROY freed it).
class GimbletRelaySocket : public RelaySocket {
 public:
  void Attach(Gimblet* g) { g_ = g; }
  BOOL Create() override { return g_ && g_->Create(GIMBLET_STREAM, 0); }
  BOOL Connect(const BYTE addr[4], int port) override { return g_ && g_->Connect(addr, port); }
  int Send(const BYTE* data, int length) override { return g_ ? g_->Send(data, length) : -1; }
  int Read(BYTE* buffer, int length) override { return g_ ? g_->Read(buffer, length) : 0; }
  void Disconnect() override {
    if (g_) g_->Disconnect();
  }
  void ClearReceiveQueue() override {
    if (g_) g_->ClearReceiveQueue();
  }
  int LastError() override { return g_ ? g_->GetLastSocketError() : WSAENOTSOCK; }
  DWORD QueuedBytes() override { return g_ ? g_->GetQueuedBytes() : 0; }
  BOOL Connected() override { return g_ && g_->GetState() == GIMBLET_CONNECTED; }
  BOOL PeerClosed() override { return g_ && g_->PeerClosed(); }

 private:
  Gimblet* g_ = nullptr;
};

class LintorProgram : public LintorModemHost,
                      public LintorConnectHost,
                      public RelayHost,
                      public SerialReceiver,
                      public PppSerialWriter {
 public:
  LintorProgram();
  ~LintorProgram() override;

  // Start-up as the program runs it; returns the exit code.
  int Run(HINSTANCE instance);
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  // LintorModemHost
  int DataConnect() override;
  void DataDisconnect() override;
  void SetPayState(int state) override;
  DWORD GetRasState() override;
  void Sleep(DWORD ms) override;
  DWORD Tick() override { return GetTickCount(); }
  void Answer(const char* text) override;
  void StopThreads() override;
  void ResetConnectRetries() override { relay_.ResetConnectRetries(); }
  BOOL StartServerThread() override;
  BOOL StartConnectThread() override;
  // LintorConnectHost
  BOOL WaitConnectEvent(DWORD ms) override;
  void PostConnected() override;
  // RelayHost
  void Post(UINT message) override;
  void InterfaceClosed() override;
  // SerialReceiver (reader thread) and the PPP frame writer.
  void OnSerialData(const BYTE* data, DWORD count) override;
  BOOL Write(const BYTE* data, DWORD count) override;

 private:
  static DWORD WINAPI ServerThreadProc(LPVOID self);
  static DWORD WINAPI ConnectThreadProc(LPVOID self);
  void OnCreate(HWND hwnd);
  void OnDestroy();
  void OnRasConnect(int s);
  void JoinServerThread();
  void JoinConnectThread();

  HWND hwnd_ = nullptr;
  UINT rasMessage_ = 0;
  LintorMiddleware mw_;
  int client_ = 0;
  HANDLE mutex_ = nullptr;
  HANDLE rxEvent_ = nullptr;
  HANDLE connectEvent_ = nullptr;
  HANDLE serverThread_ = nullptr;
  HANDLE connectThread_ = nullptr;
  std::atomic<bool> connectCancel_{false};
  LintorState state_;
  SerialPort serial_{SerialVariant::Lintor};
  std::unique_ptr<GimbletWnd> socket_;
  GimbletRelaySocket relaySocket_;
  LintorModem modem_{&state_, this};
  LintorRelay relay_;
  LintorLink link_;
  LintorLinkConfig config_{};
};
