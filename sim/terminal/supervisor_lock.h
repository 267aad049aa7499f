// Finding the supervisor of a device root from outside the root: a lock
// file in the user's runtime folder ($XDG_RUNTIME_DIR, else /tmp), named
// after the root's path, that the running supervisor holds (flock) and in
// which it writes its pid. It outlives the root, so `terminal stop` finds a
// supervisor whose root was removed under it.
#pragma once

#include <string>

namespace term {

// Takes the lock of the current device root for this process and writes
// its pid there. False when another process holds it (a supervisor runs)
// or the file cannot be made. The lock is held until the process ends.
bool supervisor_lock_take(std::string* why);

// The pid of the process holding the lock of the current device root, or 0.
int supervisor_lock_holder();

}  // namespace term
