// Helpers of the media graph's tests: fixture files placed on the device,
// graphs made through the component library, and bounded waits for events
// while the platform clock stands still.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "pl_dshow.h"
#include "pl_kernel.h"
#include "pl_platform.h"

#ifndef MEDIA_FIXTURES
#error MEDIA_FIXTURES must name the fixtures folder
#endif

namespace media_test {

// Writes bytes at a CE path of the device (folders made).
inline void put_file(const std::wstring& cePath, const std::string& bytes) {
  std::string host;
  ASSERT_TRUE(pl_map_path(cePath.c_str(), &host));
  std::string dir = host.substr(0, host.find_last_of('/'));
  ASSERT_EQ(0, system(("mkdir -p '" + dir + "'").c_str()));
  std::ofstream(host, std::ios::binary) << bytes;
}

inline std::string fixture_bytes(const std::string& name) {
  std::ifstream f(std::string(MEDIA_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Copies a fixture to \SDMMC\<name> and returns that CE path.
inline std::wstring place_fixture(const std::string& name) {
  std::wstring ce = L"\\SDMMC\\" + std::wstring(name.begin(), name.end());
  put_file(ce, fixture_bytes(name));
  return ce;
}

template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T** out() { return &p; }
  void** vout() { return reinterpret_cast<void**>(&p); }
};

// Waits (host time, at most 10 s) until the graph has an event for the
// taking, moving the manual platform clock on by stepMs between looks.
inline bool wait_event(IMediaEventEx* ev, LONG* code, LONG_PTR* p1, LONG_PTR* p2, DWORD stepMs = 0) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (ev->GetEvent(code, p1, p2, 0) == S_OK) return true;
    if (stepMs) pl_clock_advance(stepMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Waits for one event code, skipping others; false after 10 s.
inline bool wait_for_code(IMediaEventEx* ev, LONG want, DWORD stepMs = 0, LONG_PTR* p1out = nullptr) {
  LONG code;
  LONG_PTR p1, p2;
  while (wait_event(ev, &code, &p1, &p2, stepMs)) {
    ev->FreeEventParams(code, p1, p2);
    if (code == want) {
      if (p1out) *p1out = p1;
      return true;
    }
  }
  return false;
}

}  // namespace media_test
