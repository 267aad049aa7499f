// A fake GPS driver for "COM2:": records UBX writes and returns queued
// NMEA text, at most one buffer per read.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gps_receiver.h"
#include "pl_platform.h"

class FakeGpsDriver : public PlStreamDriver {
 public:
  std::vector<std::vector<uint8_t>> ubx;
  std::string pending;  // NMEA text the next read returns
  bool failRead = false;
  bool failWrite = false;
  int opens = 0;
  // UBX writes seen so far (thread-safe copy).
  std::vector<std::vector<uint8_t>> Ubx() {
    std::lock_guard<std::mutex> l(mu);
    return ubx;
  }
  void Queue(const std::string& text) {
    std::lock_guard<std::mutex> l(mu);
    pending += text;
  }
  std::mutex mu;

  void* Open(DWORD, DWORD) override {
    ++opens;
    return this;
  }
  void Close(void*) override {}
  BOOL IoControl(void*, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) override {
    std::lock_guard<std::mutex> l(mu);
    if (code == IOCTL_GPS_WRITE_UBX) {
      if (failWrite) return FALSE;
      auto* p = static_cast<const uint8_t*>(in);
      ubx.emplace_back(p, p + inSize);
      return TRUE;
    }
    if (code == IOCTL_GPS_READ_NMEA) {
      if (failRead) return FALSE;
      DWORD n = static_cast<DWORD>(std::min<size_t>(pending.size(), outSize));
      std::memcpy(out, pending.data(), n);
      pending.erase(0, n);
      *returned = n;
      return TRUE;
    }
    return FALSE;
  }
};
