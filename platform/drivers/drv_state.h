// Helpers of the emulated terminal's device drivers: state shared by every
// program of the device (a small file under <root>/run mapped into each
// program), a wait on a word of it, device logs and the device settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace drv {

// Maps "<root>/run/<name>" (size bytes, zero-filled when new) shared with
// the device's other programs. nullptr when the run folder cannot be written.
// The mapping lives as long as the process.
void* map_shared(const char* name, size_t size);

// A lock over a shared state file across programs (flock on its own file).
class SharedLock {
 public:
  explicit SharedLock(const char* name);
  ~SharedLock();
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  int fd_ = -1;
};

// Sleeps while *word == seen, at most ms host milliseconds (a futex on the
// shared mapping, so that another program's wake ends it).
void wait_word(std::atomic<uint32_t>* word, uint32_t seen, int ms);
void wake_word(std::atomic<uint32_t>* word);

// Appends one line to "<root>/run/log/<name>.log" with the terminal time.
void log_line(const char* name, const std::string& line);

// "key=value" lines of "<root>/config/<file>" ('#' starts a comment).
std::map<std::string, std::string> read_settings(const char* file);

// The host path of a setting that names a file: a CE path ("\...") maps under
// fs/, a relative path is taken from the device root, an absolute host path
// stands as it is.
std::string setting_path(const std::string& value);

}  // namespace drv

namespace drv {

// The terminal's device state, shared by every program (run/terminal.state).
// Fields start at zero in a new file; "set" flags tell a default from a value.
struct TermState {
  std::atomic<uint32_t> pinSeq;  // number of pin events so far (futex word)
  uint32_t pinRing[64];          // event bits of event n at [n % 64]
  uint8_t pinLow[256];           // 1 = pin at level 0
  std::atomic<uint32_t> accOff;  // 1 = ignition off
  std::atomic<uint32_t> backlightSet;
  std::atomic<uint32_t> backlight;  // raw value of IOCTL_BKL_SET_LEVEL
  std::atomic<uint32_t> volumeSet;
  std::atomic<uint32_t> volume;  // waveOut master volume
};
// The mapped state; nullptr when the device root cannot be written.
TermState* term_state();

}  // namespace drv
