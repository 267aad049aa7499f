// Program starts shared by CreateProcess, ShellExecuteEx and the program
// entry (platform_main).
#pragma once

#include <string>

#include "pl_kernel.h"

namespace wl {
// Starts the program at a CE path with its arguments; a process handle or
// NULL with the last error (ERROR_FILE_NOT_FOUND: no such file;
// ERROR_BAD_EXE_FORMAT: the file stands for no program).
HANDLE start_program(const std::wstring& cePath, const std::wstring& args, int show, DWORD* pid);
// Registers the running program (started by a host tool with its CE path in
// TERMINAL_EXE_PATH) in the terminal's program list.
void register_self();
}  // namespace wl
