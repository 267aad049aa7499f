// The Agent's request queue and data entry on the platform: the read end of
// "Message Queue" and the RAS entry "Korvex COM1".
#pragma once

#include <windows.h>
#include <pl_msgqueue.h>
#include <pl_ras.h>
#include <shared/window_names.h>

#include "agent.h"

class PlatformRequestQueue : public RequestQueue {
 public:
  static constexpr DWORD kMessages = 20;
  static constexpr DWORD kMessageBytes = sizeof(AgentRequest);

  ~PlatformRequestQueue() override { Close(); }
  bool Open() override;
  HANDLE Handle() override { return queue_; }
  void Close() override;
  // One record with a 1 ms wait.
  bool Read(AgentRequest* request) override;

 private:
  HANDLE queue_ = nullptr;
};

class PlatformRasDialer : public RasDialer {
 public:
  static constexpr const wchar_t* kEntryName = names::kDataEntry;
  static constexpr const wchar_t* kPhoneNumber = L"1501";
  // The carrier account of the data call: HKLM "SOFTWARE\Korvex"
  // "DataUserName", else this default.
  static constexpr const wchar_t* kUserNameValue = L"DataUserName";
  static constexpr const wchar_t* kDefaultUserName = L"korvex";

  void SetNotifyWindow(HWND window) override { window_ = window; }
  bool CreateEntry() override;
  DWORD Dial(uintptr_t* conn) override;
  void HangUp(uintptr_t conn) override { RasHangUp(reinterpret_cast<HRASCONN>(conn)); }

 private:
  void DialParams(RASDIALPARAMS* params);
  HWND window_ = nullptr;
};
