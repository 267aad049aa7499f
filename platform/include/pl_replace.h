// Replacing a stored file whole: the one way the platform and the emulated
// terminal write a file that must never be found half written (the
// registry and its copies, the modem's message store, the terminal's status,
// the program map, the clock's offset, the run records of programs).
//
// The bytes go to a temporary file beside the target
// ("<path>.<pid>.<tid>.tmp"), are flushed to the storage (fsync), and the
// temporary file is renamed over the target, whose folder is flushed too: a
// power cut at any moment leaves either the old file or the new one, never a
// cut one, and a file replaced stays replaced after the cut. A failure
// (a full file system, a folder that cannot be written) leaves the old file
// as it was and removes the temporary one.
//
// Plain host calls only (no Win32 error): it also serves programs of the
// emulated terminal that do not link the platform (the modem simulator).
#pragma once

#include <string>

// Replaces the file at host path with bytes. True when done; false with
// errno set (ENOSPC on a full file system).
bool pl_replace_file(const std::string& path, const std::string& bytes);

// The temporary name pl_replace_file writes first: programs that tidy a
// folder after a crash recognise these ("<name>.<pid>.<tid>.tmp") and
// remove those whose program has ended.
bool pl_replace_is_temp(const std::string& name, int* pid);
