// MiddleWare's state shared by the device's programs: one block of memory
// mapped from <root>/run/middleware.shm, guarded by a robust mutex (a program
// that dies holding it leaves it usable).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "ipc_shared.h"
#include "shared/records.h"

namespace mw {

inline constexpr int kMaxClients = 32;
inline constexpr int kInboxSize = 32;
inline constexpr int kNumberChars = 20;     // what the Agent takes of a number
inline constexpr size_t kTextBuffer = 300;  // the clients' message text buffer, terminator included

struct Client {
  int32_t handle;  // 0 = free slot
  uint32_t hwnd;
  ipc::ProgramId program;
  int32_t dataOption;
  int32_t gpsPeriod;  // asked with QueryGpsData; 0 = not
};

struct InboxEntry {
  char number[24];
  char text[256];
};

struct State {
  uint32_t magic;
  uint32_t size;
  pthread_mutex_t lock;
  int32_t nextHandle;
  Client clients[kMaxClients];
  // modem
  char ownNumber[24];
  char model[24];
  char firmware[24];
  char msn[24];
  int32_t serviceState;
  int32_t channel;
  int32_t rssi;
  int32_t ecio;
  int32_t volume;
  int32_t micGain;
  // GPS, data call, pay state
  GpsPosition lastFix;
  int32_t dataState;
  int32_t payState;
  // received messages, oldest first
  uint32_t inboxHead;
  uint32_t inboxCount;
  InboxEntry inbox[kInboxSize];
};

// The mapped state (nullptr when the run folder cannot be written).
State* state();

// Holds the state's lock for its life.
class Locked {
 public:
  Locked() : s_(state()) {
    if (s_) ipc::lock_robust(&s_->lock);
  }
  ~Locked() {
    if (s_) pthread_mutex_unlock(&s_->lock);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  explicit operator bool() const { return s_ != nullptr; }
  State* operator->() const { return s_; }
  State& operator*() const { return *s_; }

 private:
  State* s_;
};

// Copies src into a field of n bytes: cut to fit, always terminated, the rest
// zero.
void copy_field(char* dst, size_t n, const char* src);

}  // namespace mw
