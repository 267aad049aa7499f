// Programs: process start, process handles, the shell's execute call, toolhelp.
//
// The terminal's ".exe" files stand for the project's built programs and for
// stand-in outside programs: the program map "<root>/config/programs" maps a
// CE path to a host executable (one "CE path=host path" a line; '#' starts a
// comment; a relative host path is taken from TERMINAL_BIN). The exe file must
// also exist at its CE path. A started program gets the same device root,
// its CE path and its command line. Process handles, toolhelp, OpenProcess
// and TerminateProcess see the terminal's programs only, never a host process.
#pragma once

#include "pl_kernel.h"

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef struct _STARTUPINFO {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFO, *LPSTARTUPINFO;

#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_ALL_ACCESS 0x001F0FFF

// appName: the CE path of the program (or NULL: the first token of
// cmdLine). cmdLine: the program's arguments. hThread of the result is NULL.
PLAPI BOOL CreateProcess(LPCWSTR appName, LPWSTR cmdLine, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta,
                         BOOL inherit, DWORD flags, LPVOID env, LPCWSTR curDir, LPSTARTUPINFO si,
                         LPPROCESS_INFORMATION pi);
// FALSE + ERROR_INVALID_PARAMETER for a process that is not the terminal's.
PLAPI HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
// The process ends at once; its exit code becomes code.
PLAPI BOOL TerminateProcess(HANDLE process, UINT code);
// STILL_ACTIVE while it runs.
PLAPI BOOL GetExitCodeProcess(HANDLE process, LPDWORD code);
PLAPI DWORD GetProcessId(HANDLE process);
PLAPI void ExitProcess(UINT code);
// The program's arguments (without its own name), as it was started.
PLAPI LPWSTR GetCommandLine(void);

// ---- the shell's execute call --------------------------------------------------
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_DDEWAIT 0x00000100
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

typedef struct _SHELLEXECUTEINFO {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  LPVOID lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
} SHELLEXECUTEINFO, *LPSHELLEXECUTEINFO;

// Verbs NULL, "open" and "run" start the program; others fail with
// ERROR_NO_ASSOCIATION-style SE_ERR_NOASSOC in hInstApp. The process handle
// is returned only with SEE_MASK_NOCLOSEPROCESS.
PLAPI BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info);

// ---- toolhelp ------------------------------------------------------------------
#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008
#define TH32CS_SNAPNOHEAPS 0x40000000

typedef struct tagPROCESSENTRY32 {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  DWORD th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];  // "Launcher.exe": the name without its folder
  DWORD th32MemoryBase;
  DWORD th32AccessKey;
} PROCESSENTRY32, *PPROCESSENTRY32, *LPPROCESSENTRY32;

// A snapshot of the terminal's running programs. dwSize must be
// sizeof(PROCESSENTRY32) (else FALSE + ERROR_INVALID_PARAMETER).
PLAPI HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
PLAPI BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
PLAPI BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);
PLAPI BOOL CloseToolhelp32Snapshot(HANDLE snapshot);

// For the emulated terminal's supervisor: the host signal that ended a
// program this process started (its exit code then reads 0xC0000005), or 0
// while it runs or when it exited by itself.
PLAPI int pl_process_end_signal(HANDLE process);

// ---- program entry ---------------------------------------------------------------
// Programs link the "platform_main" library, whose main() registers the
// program with the terminal and calls the program's
//   int WINAPI WinMain(HINSTANCE instance, HINSTANCE prev, LPWSTR cmdLine, int show);
// with the command line and show command it was started with, then exits
// with its result.
PLAPI int WINAPI WinMain(HINSTANCE instance, HINSTANCE prev, LPWSTR cmdLine, int show);
