/*
 * Clears out the run folder between runs and words the messages for a lack of disk space. Clearing
 * first lists the folder, passes over the names in the kept set, then deletes the rest. The space
 * check and the write message only build text, so the caller decides whether to stop; an empty
 * string from the space check means go on.
 */
#include "run_state.h"

#include <dirent.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "pl_platform.h"

namespace term {
namespace {

// Compared with whole entry names directly under the run folder; a new file that must outlive a
// run has to be added here.
const std::set<std::string>& kept() {
  static const std::set<std::string> names = {"log",   "standins", "terminal.state", "terminal.state.lock", "boot",
                                              "clock", "memdiv",   "dismounted",     "terminal.out"};
  return names;
}

std::string kib(unsigned long long bytes) { return std::to_string((bytes + 1023) / 1024) + " KiB"; }

}  // namespace

int run_state_clear() {
  const std::string& run = pl_run_dir();
  DIR* d = opendir(run.c_str());
  if (!d) return 0;
  std::vector<std::string> gone;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && !kept().count(n)) gone.push_back(n);
  }
  // Deletion waits until the listing is closed, so the folder does not change under readdir.
  closedir(d);
  int removed = 0;
  for (const std::string& n : gone) {
    std::error_code ec;
    // A folder counts as one entry, however many files it held.
    if (std::filesystem::remove_all(run + "/" + n, ec) > 0) ++removed;
  }
  return removed;
}

std::string run_space_problem() {
  std::string root = pl_root_dir();
  struct statvfs vfs {};
  if (statvfs(root.c_str(), &vfs) != 0) return "";  // the folders are made later, and say what fails
  // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize;
  // widening comes before the multiplication.
  unsigned long long avail = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  if (avail >= kRunFilesBytes) return "";
  return "the file system of " + root + " is full: " + kib(avail) + " free, a boot needs " + kib(kRunFilesBytes) +
         " for its run files (run/kernel.shm, run/winserver.table, run/log ...); make room and boot again";
}

// err is an errno value saved by the caller; a spent disk quota is reported like a full disk.
std::string run_write_problem(const std::string& path, size_t bytes, int err) {
  if (err == ENOSPC || err == EDQUOT)
    return "the file system of " + pl_root_dir() + " is full: cannot write " + path + " (" + std::to_string(bytes) +
           " bytes); make room and boot again";
  return "cannot write " + path + ": " + std::strerror(err);
}

}  // namespace term
