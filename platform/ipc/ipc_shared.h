// Helpers of the inter-program area: memory mapped from a file under the
// device's run folder, guarded by a robust process-shared mutex, and the
// identity of a program (pid and host start time, so that a reused pid is
// not taken for the program that died).
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ipc {

struct ProgramId {
  int32_t pid = 0;
  uint64_t start = 0;
};
// The calling program.
ProgramId self();
// True while the program runs (same pid, same start time).
bool alive(const ProgramId& p);
inline bool same(const ProgramId& a, const ProgramId& b) { return a.pid == b.pid && a.start == b.start; }

// Initialises a process-shared robust mutex in shared memory.
void init_robust(pthread_mutex_t* m);
// Locks it; a holder that died leaves it consistent again (its half-done
// change is the next holder's to live with).
void lock_robust(pthread_mutex_t* m);

class RobustGuard {
 public:
  explicit RobustGuard(pthread_mutex_t* m) : m_(m) { lock_robust(m_); }
  ~RobustGuard() { pthread_mutex_unlock(m_); }
  RobustGuard(const RobustGuard&) = delete;
  RobustGuard& operator=(const RobustGuard&) = delete;

 private:
  pthread_mutex_t* m_;
};

// Makes a host folder and its parents.
void make_dirs(const std::string& dir);

// Maps the file <run>/<name> of at least size bytes, read-write and shared.
// init(mem, fresh) runs under an exclusive file lock before anyone else
// sees the mapping: fresh is true when the file was just made (or shorter
// than size). Returns nullptr when the file cannot be made.
void* map_run_file(const std::string& name, size_t size, void (*init)(void* mem, bool fresh, void* ctx), void* ctx);

// The file name of a CE object name: its UTF-8 bytes in hex (any name is a
// valid file name then, and names differing in case stay apart).
std::string hex_name(const wchar_t* name);

}  // namespace ipc
