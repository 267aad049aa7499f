// Kernel services of the platform layer: handles, synchronisation objects,
// threads, waits, time, memory. Named objects are shared by every program of
// one emulated terminal (one device root) and by no other process.
#pragma once

#include "pl_error.h"
#include "pl_types.h"

// ---- errors -----------------------------------------------------------------
PLAPI DWORD GetLastError(void);
PLAPI void SetLastError(DWORD err);

// ---- handles ----------------------------------------------------------------
// Closes any kernel handle (event, mutex, semaphore, thread, process, file,
// find handle excepted, message queue, device). FALSE + ERROR_INVALID_HANDLE
// for a handle that is not open.
PLAPI BOOL CloseHandle(HANDLE h);
PLAPI BOOL DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, LPHANDLE dst, DWORD access, BOOL inherit,
                           DWORD options);
#define DUPLICATE_SAME_ACCESS 0x00000002

// ---- events, mutexes, semaphores --------------------------------------------
// A name makes the object shared across the terminal's programs; opening an
// existing name returns a new handle to it and sets ERROR_ALREADY_EXISTS.
PLAPI HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name);
PLAPI HANDLE OpenEvent(DWORD access, BOOL inherit, LPCWSTR name);
PLAPI BOOL SetEvent(HANDLE h);
PLAPI BOOL ResetEvent(HANDLE h);
PLAPI BOOL PulseEvent(HANDLE h);
// CE's event data word (SetEventData/GetEventData).
PLAPI BOOL SetEventData(HANDLE h, DWORD data);
PLAPI DWORD GetEventData(HANDLE h);
#define EVENT_ALL_ACCESS 0x001F0003
#define EVENT_MODIFY_STATE 0x0002
#define SYNCHRONIZE 0x00100000L

// Mutexes are recursive and owned by a thread; a mutex whose owner thread or
// program dies is released and the next waiter gets WAIT_ABANDONED.
PLAPI HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name);
PLAPI BOOL ReleaseMutex(HANDLE h);

PLAPI HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initial, LONG maximum, LPCWSTR name);
PLAPI BOOL ReleaseSemaphore(HANDLE h, LONG release, LPLONG previous);

// ---- waits ------------------------------------------------------------------
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
// Waits on events, mutexes, semaphores, threads, processes, message queues.
// Time-outs run on the platform clock (its scale and manual mode apply).
PLAPI DWORD WaitForSingleObject(HANDLE h, DWORD ms);
PLAPI DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// ---- critical sections ------------------------------------------------------
// Recursive, in-process. The storage is opaque to callers.
typedef struct _CRITICAL_SECTION {
  alignas(16) unsigned char opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;
PLAPI void InitializeCriticalSection(LPCRITICAL_SECTION cs);
PLAPI void DeleteCriticalSection(LPCRITICAL_SECTION cs);
PLAPI void EnterCriticalSection(LPCRITICAL_SECTION cs);
PLAPI void LeaveCriticalSection(LPCRITICAL_SECTION cs);
PLAPI BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);

// ---- interlocked ------------------------------------------------------------
PLAPI LONG InterlockedIncrement(LONG volatile* p);
PLAPI LONG InterlockedDecrement(LONG volatile* p);
PLAPI LONG InterlockedExchange(LONG volatile* p, LONG v);
PLAPI LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand);
PLAPI PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v);
PLAPI PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand);

// ---- threads ----------------------------------------------------------------
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID param);
#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 0x00000103L
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff

PLAPI HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, DWORD stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                          DWORD flags, LPDWORD threadId);
PLAPI void ExitThread(DWORD code);
PLAPI BOOL GetExitCodeThread(HANDLE h, LPDWORD code);
// Last resort only: marks the thread ended (with code) for waiters at once;
// the host thread ends itself when it next waits or sleeps through the
// platform (it is not cancelled: that could abort the program).
PLAPI BOOL TerminateThread(HANDLE h, DWORD code);
PLAPI DWORD ResumeThread(HANDLE h);
PLAPI DWORD SuspendThread(HANDLE h);
// Priorities are recorded (and read back), not applied to the host scheduler.
PLAPI BOOL SetThreadPriority(HANDLE h, int priority);
PLAPI int GetThreadPriority(HANDLE h);
PLAPI BOOL CeSetThreadPriority(HANDLE h, int priority);  // 0..255
PLAPI int CeGetThreadPriority(HANDLE h);
PLAPI BOOL CeSetThreadQuantum(HANDLE h, DWORD ms);
// Names a thread for the host's tools (ps, top, perf, gdb); the host keeps
// the first 15 characters, in ASCII. S_OK, or E_FAIL for a thread that has
// ended or a bad handle.
PLAPI HRESULT SetThreadDescription(HANDLE h, LPCWSTR name);
PLAPI HANDLE GetCurrentThread(void);
PLAPI DWORD GetCurrentThreadId(void);
PLAPI HANDLE GetCurrentProcess(void);
PLAPI DWORD GetCurrentProcessId(void);

// ---- time -------------------------------------------------------------------
// Milliseconds since the terminal booted (the device's first program), 32-bit, wrapping.
PLAPI DWORD GetTickCount(void);
PLAPI void Sleep(DWORD ms);
PLAPI void GetLocalTime(LPSYSTEMTIME st);
PLAPI void GetSystemTime(LPSYSTEMTIME st);
// Moves the terminal's clock by an offset; the host clock is never changed.
PLAPI BOOL SetLocalTime(const SYSTEMTIME* st);
PLAPI BOOL SetSystemTime(const SYSTEMTIME* st);
PLAPI BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
PLAPI BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
PLAPI BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local);
PLAPI BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft);
PLAPI LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
PLAPI void GetSystemTimeAsFileTime(LPFILETIME ft);
PLAPI BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
PLAPI BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq);

// ---- memory -----------------------------------------------------------------
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
PLAPI HLOCAL LocalAlloc(UINT flags, size_t bytes);
PLAPI HLOCAL LocalFree(HLOCAL mem);

typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;
PLAPI void GlobalMemoryStatus(LPMEMORYSTATUS ms);
// CE object-store / program-memory division, in pages (emulated values: 128
// MiB of 4 KiB pages, 32 MiB of them store unless <root>/run/memdiv says
// otherwise; SetSystemMemoryDivision writes that file).
#define SYSMEM_CHANGED 0
#define SYSMEM_MUSTREBOOT 1
#define SYSMEM_REBOOTPENDING 2
#define SYSMEM_FAILED 3
PLAPI BOOL GetSystemMemoryDivision(LPDWORD storePages, LPDWORD ramPages, LPDWORD pageSize);
PLAPI DWORD SetSystemMemoryDivision(DWORD storePages);

// ---- named file mappings (used by drivers and their clients) ----------------
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F
// hFile must be INVALID_HANDLE_VALUE (page-file backed); a name shares the
// mapping across the terminal's programs.
PLAPI HANDLE CreateFileMapping(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                               LPCWSTR name);
PLAPI LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, size_t bytes);
PLAPI BOOL UnmapViewOfFile(LPCVOID base);
