// Tests' view of a named message queue's shared block, to damage its header
// as another program might.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ipc_shared.h"
#include "msgqueue_layout.h"
#include "pl_platform.h"

namespace msgq {

// The named queue's block mapped into this program (unmapped on scope end);
// header null when the queue has no block.
struct QueueBlock {
  explicit QueueBlock(const wchar_t* name) {
    std::string path = pl_run_dir() + "/msgq/" + ipc::hex_name(name);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Header))) {
      if (fd >= 0) close(fd);
      return;
    }
    size = static_cast<size_t>(st.st_size);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED) header = static_cast<Header*>(p);
  }
  ~QueueBlock() {
    if (header) munmap(header, size);
  }
  QueueBlock(const QueueBlock&) = delete;
  QueueBlock& operator=(const QueueBlock&) = delete;
  Slot* slot(uint32_t i, uint32_t cbMax) {
    size_t slotSize = (sizeof(Slot) + cbMax + 7) & ~size_t(7);
    return reinterpret_cast<Slot*>(reinterpret_cast<char*>(header) + sizeof(Header) + i * slotSize);
  }
  Header* header = nullptr;
  size_t size = 0;
};

}  // namespace msgq
