// Fakes for the tuner library's tests: a messenger that records what the
// library posts and sends, and a view that counts the requests it gets.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <pl_platform.h>

#include "nxlib.h"

struct RecordedMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  bool notify;  // sent with SendNotify rather than posted
};

struct RecordedCopy {
  HWND to;
  HWND from;
  ULONG_PTR dwData;
  std::vector<uint8_t> data;
};

class RecordingMessenger : public NxMessenger {
 public:
  HWND navigation = nullptr;
  std::function<void(const RecordedMessage&)> onPost;
  // A navigation window that takes this long (terminal ms) for each record.
  DWORD sendDelayMs = 0;
  std::atomic<int> sendsInside{0};

  BOOL Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override { return Record({hwnd, msg, wp, lp, false}); }
  BOOL SendNotify(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override { return Record({hwnd, msg, wp, lp, true}); }
  HWND FindNavigation() override { return navigation; }
  BOOL SendCopyData(HWND to, HWND from, ULONG_PTR dwData, const void* data, DWORD size, DWORD) override {
    if (sendDelayMs) {
      sendsInside++;
      Sleep(sendDelayMs);
      sendsInside--;
    }
    std::lock_guard<std::mutex> lock(mu_);
    const uint8_t* b = static_cast<const uint8_t*>(data);
    copies_.push_back({to, from, dwData, std::vector<uint8_t>(b, b + size)});
    cv_.notify_all();
    return TRUE;
  }

  std::vector<RecordedMessage> messages() {
    std::lock_guard<std::mutex> lock(mu_);
    return messages_;
  }
  std::vector<RecordedCopy> copies() {
    std::lock_guard<std::mutex> lock(mu_);
    return copies_;
  }
  // The notification codes posted so far, in order.
  std::vector<int> codes() {
    std::vector<int> out;
    for (const RecordedMessage& m : messages()) out.push_back((int)m.wp);
    return out;
  }
  int Count(int code) {
    int n = 0;
    for (int c : codes()) n += c == code;
    return n;
  }
  // Waits (host time) until pred holds: woken by every record, and looks
  // again every 10 ms for state that changes without a message.
  bool WaitFor(const std::function<bool()>& pred, int seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
  }
  bool WaitForCode(int code, int count = 1) {
    return WaitFor([&] { return Count(code) >= count; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    messages_.clear();
    copies_.clear();
  }

 private:
  BOOL Record(const RecordedMessage& m) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      messages_.push_back(m);
      cv_.notify_all();
    }
    if (onPost) onPost(m);
    return TRUE;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedMessage> messages_;
  std::vector<RecordedCopy> copies_;
};

class CountingView : public NxView {
 public:
  bool failInit = false;
  std::function<void()> onRequestStop;
  HWND Init(HWND owner) override { return failInit ? nullptr : owner; }
  HRESULT PlayDmb() override {
    std::lock_guard<std::mutex> lock(mu);
    plays++;
    return S_OK;
  }
  void RequestStop() override {
    if (onRequestStop) onRequestStop();
  }
  HRESULT SetVolumeLevel(int level) override {
    std::lock_guard<std::mutex> lock(mu);
    volume = level;
    return S_OK;
  }
  HRESULT GetStreamReady(DWORD* flags) override {
    if (readyFlags < 0) return E_FAIL;
    *flags = (DWORD)readyFlags;
    return S_OK;
  }
  void Destroy() override {
    if (destroyDelayMs && destroys == 0) Sleep(destroyDelayMs);
    destroys++;
  }
  DWORD destroyDelayMs = 0;  // the first Destroy takes this long (terminal ms)
  void FreeLocks() override { locksFreed++; }
  std::atomic<int> locksFreed{0};
  int Plays() {
    std::lock_guard<std::mutex> lock(mu);
    return plays;
  }
  std::mutex mu;
  int plays = 0;
  int volume = -1;
  int readyFlags = -1;
  std::atomic<int> destroys{0};
};

// Places the player in "\ResidentFlash\Programs" with no settings or
// channel files yet, and lets terminal time run 50 times faster.
inline void UseFreshPlayerFolder() {
  pl_clock_set_manual(false);
  pl_clock_set_scale(50);
  CreateDirectory(L"\\ResidentFlash", nullptr);
  CreateDirectory(L"\\ResidentFlash\\Programs", nullptr);
  nxlib_SetModulePath(L"\\ResidentFlash\\Programs\\Kestrine.exe");
  nxlib_InitFileNames();
  DeleteFile(nxlib_SettingsFileName());
  for (int r = 0; r < NX_REGION_COUNT; r++) {
    nxlib_SetRegion(r);
    DeleteFile(nxlib_ChannelFileName());
  }
  nxlib_InitFileNames();
}
