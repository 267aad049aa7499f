#include "program_watch.h"

#include <windows.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "pl_platform.h"

namespace term {
namespace {

std::string procs_dir() { return pl_run_dir() + "/procs"; }

// Looks a parent that is no program of the terminal gets to note an end.
constexpr int kLooksForANote = 20;

// The "<pid>.end" notes in run/procs.
std::vector<int> end_notes() {
  std::vector<int> out;
  DIR* d = opendir(procs_dir().c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid > 0 && std::string(end) == ".end") out.push_back(static_cast<int>(pid));
  }
  closedir(d);
  return out;
}

// A zombie: ended, not yet reaped by its parent (whose note is to come).
bool zombie(int pid) { return pl_process_state(pid) == 'Z'; }

}  // namespace

void ProgramWatch::Clear() {
  for (int pid : end_notes()) std::remove((procs_dir() + "/" + std::to_string(pid) + ".end").c_str());
  seen_.clear();
}

void ProgramWatch::Ended(const std::string& what, int pid, const std::string& how) {
  std::string line = what + " pid " + std::to_string(pid) + " ended" + (how.empty() ? "" : ": " + how);
  log_(line);
  if (FILE* f = std::fopen((pl_run_dir() + "/programs.ended").c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

int ProgramWatch::Poll() {
  int written = 0;
  // Ends noted by the programs' parents, also of programs that ran too
  // briefly to be seen running.
  for (int pid : end_notes()) {
    std::string path = procs_dir() + "/" + std::to_string(pid) + ".end";
    std::ifstream note(path);
    std::string cePath, how;
    if (std::getline(note, cePath) && std::getline(note, how)) {
      Ended(cePath, pid, how);
      ++written;
    }
    std::remove(path.c_str());
    seen_.erase(pid);
  }
  std::map<int, Seen> now;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e)) {
      int pid = static_cast<int>(e.th32ProcessID);
      if (pid == getpid()) continue;
      auto known = seen_.find(pid);
      if (known != seen_.end()) {
        now[pid] = {known->second.cePath, 0};
      } else {
        std::ifstream record(procs_dir() + "/" + std::to_string(pid));
        std::getline(record, now[pid].cePath);
      }
    }
    CloseToolhelp32Snapshot(snap);
  }
  // Gone since the last look without a note. A program of the terminal (or
  // this supervisor) that is its parent notes how it ended when it reaps
  // it: that note is waited for. Another parent is given a few looks; one
  // that has ended leaves nobody to tell how.
  for (const auto& [pid, seen] : seen_) {
    if (now.count(pid)) continue;
    std::string record = procs_dir() + "/" + std::to_string(pid);
    std::ifstream r(record);
    std::string path, parent;
    if (!std::getline(r, path) || !std::getline(r, parent)) continue;  // reaped, its note taken above
    int parentPid = std::atoi(parent.c_str());
    bool parentRuns = parentPid > 1 && kill(parentPid, 0) == 0 && !zombie(parentPid);
    bool notes = parentPid == getpid() || now.count(parentPid);
    if (parentRuns && (notes || seen.looks < kLooksForANote)) {
      now[pid] = {seen.cePath, seen.looks + 1};  // looked at again next time
      continue;
    }
    Ended(seen.cePath, pid, "");
    ++written;
    std::remove(record.c_str());
  }
  seen_ = std::move(now);
  return written;
}

}  // namespace term
