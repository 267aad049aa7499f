// Internal helpers shared by the platform core's files (not for other areas).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "pl_object.h"

// The process-wide lock held while waits check and take objects.
std::mutex& pl_kernel_lock();

// Wake-up words: the process's own, and the device's (nullptr until the
// device's shared records are mapped by the first named object).
std::atomic<uint32_t>* pl_local_seq();
std::atomic<uint32_t>* pl_device_seq();
// Sleeps while *word == seen, at most hostMs (INFINITE: no limit).
void pl_futex_wait(std::atomic<uint32_t>* word, uint32_t seen, DWORD hostMs, bool shared);
void pl_futex_wake(std::atomic<uint32_t>* word, bool shared);

// Host milliseconds until terminal time deadlineMs (INFINITE in manual mode,
// 0 when it has passed).
DWORD pl_clock_host_ms_until(uint64_t deadlineMs);

// Text conversions between wide text and the host's UTF-8 (paths, logs).
std::string pl_to_utf8(const wchar_t* s);
std::string pl_to_utf8(const std::wstring& s);
// Appends the UTF-8 form of n wide characters at s to *out.
void pl_append_utf8(std::string* out, const wchar_t* s, size_t n);
std::wstring pl_from_utf8(const std::string& s);

// Counts the changes of the device root (pl_set_root_dir): what is known of
// one root is known of it while this stays the same.
unsigned pl_root_generation();

// Creates dir and its parents (host path). False on failure.
bool pl_make_dirs(const std::string& dir);
// Maps errno to a Win32 error number.
DWORD pl_errno_to_error(int err);
// The running program's name without folder or extension ("Launcher").
std::string pl_program_name();
// A setting of the device: the value of "key=value" in <root>/config/platform.ini
// ("" when absent). Keys: time_scale, debug_stderr.
std::string pl_config_value(const char* key);
