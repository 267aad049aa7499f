// The shared block of a CE message queue (pl_msgqueue.cpp): the header
// every program holding the queue reads and writes, then the slots. Kept
// apart so that tests can damage a header as another program might.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "windows.h"

namespace msgq {

const uint32_t kMagic = 0x4D535131;  // "MSQ1"
const int kHolders = 32;
const DWORD kDefaultMessages = 256;
const DWORD kMaxMessages = 4096;
const DWORD kMaxMessageBytes = 64 * 1024;

struct Holder {
  int32_t pid;
  uint32_t readers;
  uint64_t start;
  uint32_t writers;
  uint32_t pad;
};

struct Header {
  uint32_t magic;
  uint32_t total;  // bytes of the whole block
  pthread_mutex_t lock;
  uint32_t flags;
  uint32_t maxMessages;
  uint32_t cbMax;
  uint32_t head;
  uint32_t count;
  uint32_t peak;
  Holder holders[kHolders];
};

struct Slot {
  uint32_t length;
  uint32_t alert;
  // cbMax bytes follow
};

}  // namespace msgq
