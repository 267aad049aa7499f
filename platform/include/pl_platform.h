// Controls of the platform layer itself, for the emulated terminal (sim/),
// for tests and for the platform's own files. System code never calls these.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pl_file.h"

// ---- failing a call ----------------------------------------------------------
// How a platform call fails: error becomes the thread's last error, and the
// call returns FALSE, or the failure value given (nullptr,
// INVALID_HANDLE_VALUE, ...).
inline BOOL pl_fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
template <typename T>
inline T pl_fail(DWORD error, T failure) {
  SetLastError(error);
  return failure;
}

// ---- host programs ------------------------------------------------------------
// Runs a host program (found on PATH when argv[0] has no "/") with its
// standard output discarded and waits for it: its exit code, or -1 when it
// cannot be started or ends by a signal. For benchmarks that measure
// against a desktop tool (ffprobe, cp).
#include <vector>
int pl_host_run(const std::vector<std::string>& argv);

// Binds the host programs this process starts from now on (through
// CreateProcess, pl_winserver_spawn and pl_spawn) to it: each is killed
// (SIGKILL) when it ends, so nothing it started outlives it. The host ties
// the kill to the thread that started the program: bind only a process that
// starts its programs from its main thread (the emulated terminal's
// supervisor).
void pl_bind_children(bool on);
// posix_spawn (no file actions or attributes), bound as above while the
// binding is on. Returns 0 or the errno value of the failure.
#include <sys/types.h>
int pl_spawn(pid_t* pid, const char* path, char* const argv[], char* const envp[]);
// How a program ended, as the terminal shows it: "signal N (SIGNAME)" when
// signal is not 0, else "exit code N" (a code above 255 in hex).
std::string pl_end_text(int signal, unsigned long code);

// ---- device root -------------------------------------------------------------
// The device root holds one emulated terminal: fs/ (the CE file system),
// registry/, config/ and run/ (sockets, queues, logs). It is taken from
// TERMINAL_ROOT, else "./device". The folders are made on first use.
// The three paths below stay valid for the life of the process: a later
// pl_set_root_dir makes new ones and leaves these as they are.
#define PL_ROOT_ENV "TERMINAL_ROOT"
const std::string& pl_root_dir();
// Overrides the root for this process (tests); call before any other use.
void pl_set_root_dir(const std::string& dir);
const std::string& pl_fs_dir();   // <root>/fs
const std::string& pl_run_dir();  // <root>/run
// The identity of the run folder, "<device>:<inode>" ("" while it is
// missing). Run state recorded with it belongs to this very folder: a copy of
// a running root (cp -a) has a run folder of another identity, so what the
// copy holds of the original's running programs is not taken as its own.
std::string pl_run_identity();
// Maps a CE path to a host path under fs/, resolving each component
// case-insensitively. Returns false (and sets the last error) for a path that
// would leave the root.
bool pl_map_path(LPCWSTR cePath, std::string* hostPath);
// The CE path of a host path under fs/ ("" when outside).
std::wstring pl_ce_path(const std::string& hostPath);

// ---- shared run files --------------------------------------------------------
// Gives the open file fd at least `bytes` bytes, every one backed by storage,
// before it is mapped shared: a write through the mapping into a hole finds
// no free block on a full file system and kills the program (SIGBUS), where
// this call fails first. True when the bytes are there; false with the last
// error ERROR_DISK_FULL (no room) or the file system's error.
bool pl_reserve_file(int fd, size_t bytes);

// ---- host processes ---------------------------------------------------------------
// The text of /proc/<pid>/<name>, "" when the process is gone; a process that
// ends while its file is read gives what was read so far, never an error.
std::string pl_proc_file(int pid, const char* name);
// A process's state letter from /proc/<pid>/stat ('Z' a zombie), 'X' when gone.
char pl_process_state(int pid);

// ---- clock -------------------------------------------------------------------
// Every wait, sleep and timer of the platform runs on one clock. Scale 10
// makes ten seconds of terminal time pass in one host second. In manual mode
// time stands still until pl_clock_advance moves it (unit tests).
// The scale is read at start from TERMINAL_TIME_SCALE, else from the line
// "time_scale=<n>" of <root>/config/platform.ini. Terminal time counts
// from the device's boot (recorded in <root>/run/boot by its first program),
// so programs of one device at the same scale agree on it.
void pl_clock_set_scale(double scale);
double pl_clock_scale();
void pl_clock_set_manual(bool manual);
bool pl_clock_is_manual();
void pl_clock_advance(DWORD ms);
// Terminal milliseconds since boot, 64-bit (GetTickCount is its low 32 bits).
uint64_t pl_clock_now_ms();

// ---- fault injection (tests) -----------------------------------------------------
// Makes the nth call (1-based) of a file operation fail with an error,
// and, with repeat, every call after it. Operations: "CreateFile", "ReadFile",
// "WriteFile", "CopyFile", "MoveFile", "DeleteFile", "CreateDirectory",
// "RemoveDirectory", "SetEndOfFile", "FlushFileBuffers", "FindFirstFile",
// "FindNextFile" (_wfopen counts as "CreateFile"). An optional path
// substring (any case) limits the rule to matching paths; for ReadFile and
// WriteFile it is the open file's CE path, for FindFirstFile and
// FindNextFile the search pattern ("\SDMMC\Zorkel\*.*").
void pl_fault_set(const char* op, int nth, DWORD error, bool repeat = false, const wchar_t* pathContains = nullptr);
void pl_fault_clear();
// How many calls of op were made since the last clear (for assertions).
int pl_fault_calls(const char* op);

// ---- stream drivers ----------------------------------------------------------
// A stream driver serves CreateFile("XXXn:"), ReadFile, WriteFile,
// DeviceIoControl and CloseHandle on its open contexts. Drivers of the
// emulated terminal (sim/) and fakes in tests register here.
struct PlStreamDriver {
  virtual ~PlStreamDriver() = default;
  // Returns an open context or nullptr with SetLastError.
  virtual void* Open(DWORD access, DWORD share) = 0;
  virtual void Close(void* ctx) = 0;
  virtual BOOL Read(void* ctx, LPVOID buf, DWORD size, LPDWORD read) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  virtual BOOL Write(void* ctx, LPCVOID buf, DWORD size, LPDWORD written) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // Unknown codes fail with ERROR_INVALID_PARAMETER.
  virtual BOOL IoControl(void* ctx, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Called from another thread's CloseHandle before Close: wake any call
  // blocked in this context so that it returns.
  virtual void Cancel(void* ctx) {}
};
// name is the full device name with its index and colon, e.g. L"COM7:".
// The platform does not own the driver. Replaces a driver of the same name.
void pl_register_driver(const wchar_t* name, PlStreamDriver* driver);
void pl_unregister_driver(const wchar_t* name);
// Factories for RegisterDevice(prefix, index, dllPath): the dll path of a
// driver library names a factory that the emulated terminal installed.
// When none is installed, RegisterDevice loads the library (which installs
// its factory as it loads) and keeps it loaded while the device is
// registered; factories of a library that is unloaded are dropped.
typedef PlStreamDriver* (*PlDriverFactory)(const wchar_t* prefix, DWORD index, DWORD context);
void pl_register_driver_dll(const wchar_t* dllPath, PlDriverFactory factory);
// Runs call(driver, context) for an open device handle, for drivers that
// extend other calls (serial ports: comm state, masks and waits). The device
// is marked busy meanwhile: a close from another thread cancels the call and
// waits for it, and a call that comes after the close began fails with
// ERROR_INVALID_HANDLE instead of reaching a closed driver context.
BOOL pl_device_call(HANDLE h, const std::function<BOOL(PlStreamDriver* driver, void* ctx)>& call);
