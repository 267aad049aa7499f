// The registry's files beside registry.txt, and how a damaged or missing
// registry.txt is recovered (pl_registry_files.cpp):
//   registry.good          a copy of every text written (the last good one)
//   registry.defaults      the device image's registry as it was installed
//   registry.txt.damaged   a file that was cut, kept aside, or a file with
//                          lines that do not read, kept before a save
//                          (.damaged.1, .damaged.2 ... when that name is taken)
//   registry.txt.<pid>.<tid>.tmp  a change being written by program <pid>
#pragma once

#include <functional>
#include <string>

namespace pl_reg {

// The number of the first line of text that is not whole (a line the parser
// does not take), 0 when every line is; what names the fault.
using LineCheck = std::function<int(const std::string& text, std::string* what)>;

// Reads a whole file; false when it is missing or unreadable.
bool read_text(const std::string& path, std::string* text);

// The text the registry is read from when registry.txt (path) is damaged or
// missing; file lock held. A damaged file is moved aside first (it is never
// overwritten); then the last good copy, else the device image's defaults,
// else for a damaged file the lines of it that read; the caller writes the
// registry it makes of them back in place. One log line names the file, the
// line and where the registry came from. False when the file is whole, or
// missing with nothing to recover it from (a fresh device).
bool recover(const std::string& path, const LineCheck& check, std::string* text);

// True when a last good copy or the defaults lie beside registry.txt (path).
bool has_copy(const std::string& path);
// Keeps text as the last good copy (beside registry.txt); file lock held.
void keep_good(const std::string& path, const std::string& text);
// Keeps the file at path as it is under a free ".damaged" name beside it
// (a second link), with a log line saying why; file lock held.
void keep_aside(const std::string& path, const char* why);
// Keeps the current registry as the device image's defaults.
bool keep_defaults(const std::string& path);
// Removes temporary files of programs that ended while writing.
void remove_stale_temps(const std::string& dir);

}  // namespace pl_reg
