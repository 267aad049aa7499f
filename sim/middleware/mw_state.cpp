/*
 * Maps the shared state once per process and sets it up when it is new or of another layout, and
 * gives the text fields their bounded copy.
 */
#include "mw_state.h"

#include <cstring>
#include <mutex>

namespace mw {

namespace {

const uint32_t kMagic = 0x4D575331;  // "MWS1"

void init(void* mem, bool fresh, void*) {
  State* s = static_cast<State*>(mem);
  // The magic is written last, so a setup that broke off halfway is done again from the start.
  if (!fresh && s->magic == kMagic && s->size == sizeof(State)) return;
  memset(static_cast<void*>(s), 0, sizeof(State));
  ipc::init_robust(&s->lock);
  s->nextHandle = 1;
  // What the Agent reports before it has heard from the modem.
  s->rssi = -128;
  s->ecio = -31;
  s->volume = 10;
  s->micGain = 4;
  s->size = sizeof(State);
  s->magic = kMagic;
}

}  // namespace

State* state() {
  static std::mutex lock;
  static State* mapped = nullptr;
  std::lock_guard<std::mutex> g(lock);
  if (!mapped) mapped = static_cast<State*>(ipc::map_run_file("middleware.shm", sizeof(State), init, nullptr));
  return mapped;
}

void copy_field(char* dst, size_t n, const char* src) {
  size_t len = src ? strnlen(src, n - 1) : 0;
  memcpy(dst, src ? src : "", len);
  memset(dst + len, 0, n - len);
}

}  // namespace mw
