// Programs of the terminal: starting them from their CE path through the
// program map, process handles, toolhelp, and the registry of running
// programs ("<root>/run/procs/<pid>": CE path, parent pid, host start time,
// the run folder's identity), which is what tells the terminal's programs
// from every other host process, and the note of how each ended
// ("<root>/run/procs/<pid>.end"). A record made under another run folder
// (copied with a running root) names a process of another device: it is
// never taken as this device's, so nothing here reaches that process.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "pl_object.h"
#include "pl_platform.h"
#include "pl_process.h"
#include "pl_replace.h"
#include "wl_process.h"
#include "ws_wire.h"

// Starts, opens, ends and lists the terminal's programs, with one record file per pid as the state
// that programs share. start_program maps the CE path to a host executable, spawns it, writes the
// record and leaves a detached reap thread waiting for its end. That thread works out the exit
// code, leaves the note, removes the files and signals the ProcObj. A program that was not started
// here gets a ProcObj that polls the host instead. g_procMu guards the map of children, while the
// end state is atomic because the reaper and waiting threads share it.
extern char** environ;

namespace {

// Takes each wchar_t as a whole code point. U+20AC falls in the three byte range and becomes E2 82
// AC.
std::string to_utf8(const std::wstring& w) {
  std::string out;
  for (wchar_t wc : w) {
    auto c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lead byte gives the length, and each further byte adds six bits: E2 82 AC goes from 2 to
// 0x82 to 0x20AC. A sequence cut off by the end of the string is built from the bytes that are
// there.
std::wstring from_utf8(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t v;
    int n;
    if (c < 0x80) {
      v = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      v = c & 0x1F;
      n = 2;
    } else if ((c >> 4) == 14) {
      v = c & 0x0F;
      n = 3;
    } else {
      v = c & 0x07;
      n = 4;
    }
    for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += static_cast<wchar_t>(v);
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string procs_dir() {
  std::string d = ws::run_dir() + "/procs";
  // Tried on each call; that the folder exists already is the usual case, so the result is not
  // looked at.
  mkdir(d.c_str(), 0755);
  return d;
}

// The host's start time of a process (field 22 of /proc/<pid>/stat), which
// tells a live program from a later process that got the same pid.
std::string start_time(pid_t pid) {
  std::string all = pl_proc_file(pid, "stat");
  // The program name stands in parentheses and may itself hold blanks or parentheses, so counting
  // starts after the last one. The text from there begins with field 3, which is why the loop
  // starts at 3.
  size_t close = all.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
  }
  return field;
}

char state_of(pid_t pid) { return pl_process_state(pid); }

struct ProcRecord {
  std::wstring cePath;
  DWORD parent = 0;
  std::string start;
};

// A record of this run folder: one made under another (a copied root's) is
// none of this device's.
bool read_record(pid_t pid, ProcRecord* r) {
  std::ifstream f(procs_dir() + "/" + std::to_string(pid));
  std::string path, parent, start, run;
  // All four lines must be there, in the order write_record puts them. On failure the caller's
  // record is left untouched.
  if (!std::getline(f, path) || !std::getline(f, parent) || !std::getline(f, start) || !std::getline(f, run) ||
      run != pl_run_identity())
    return false;
  r->cePath = from_utf8(path);
  r->parent = static_cast<DWORD>(std::strtoul(parent.c_str(), nullptr, 10));
  r->start = start;
  return true;
}

// A registered program that still runs (and is the same process).
bool is_terminal_program(pid_t pid, ProcRecord* r) {
  ProcRecord tmp;
  if (!r) r = &tmp;
  if (pid <= 0 || !read_record(pid, r)) return false;
  // A zombie still has its pid and start time, so only the state shows that it has ended.
  char st = state_of(pid);
  if (st == 'X' || st == 'Z' || start_time(pid) != r->start) return false;
  return true;
}

void write_record(pid_t pid, const std::wstring& cePath, DWORD parent) {
  std::string dir = procs_dir();
  // The start time is read from the host here, so the process must not have been reaped yet.
  pl_replace_file(dir + "/" + std::to_string(pid), to_utf8(cePath) + "\n" + std::to_string(parent) + "\n" +
                                                       start_time(pid) + "\n" + pl_run_identity() + "\n");
}

// Holds the code given to TerminateProcess, which the kill signal itself cannot carry.
std::string exit_path(pid_t pid) { return procs_dir() + "/" + std::to_string(pid) + ".exit"; }

// One process behind one or more handles. For a child, reap sets the end state; for any other
// program, is_signalled finds the end when asked.
struct ProcObj : PlWaitable {
  pid_t pid = 0;
  bool child = false;
  std::atomic<bool> exited{false};
  std::atomic<DWORD> code{STILL_ACTIVE};
  std::atomic<int> signal{0};  // the host signal that ended a child, 0 when it exited
  std::string start;
  PlObjType type() const override { return PlObjType::Process; }
  bool is_signalled() override {
    if (exited) return true;
    // A different start time means that the pid now belongs to another process, so the one meant
    // here is gone.
    if (!child && (state_of(pid) == 'X' || start_time(pid) != start)) {
      // Another program's end: its code was written by whoever ended it.
      std::ifstream f(exit_path(pid));
      DWORD c = 0;
      if (f >> c)
        code = c;
      else
        code = 0;
      // Set after code, so a thread that sees exited also reads the final code.
      exited = true;
    }
    return exited;
  }
  // A child's end is announced by reap through pl_object_changed, so waiting for it needs no
  // polling. Others are looked at every 20 ms.
  DWORD poll_interval_ms() const override { return child ? INFINITE : 20; }
};

std::mutex g_procMu;
// Weak entries do not keep ended processes alive. A running child stays reachable even with all
// its handles closed, because its reap thread holds the object.
std::map<pid_t, std::weak_ptr<ProcObj>>& children() {
  static auto* m = new std::map<pid_t, std::weak_ptr<ProcObj>>;
  return *m;
}

// How a program ended, for the terminal's supervisor, which shows the end
// of every program (also those it did not start) and removes the note:
// "<procs>/<pid>.end" holds its CE path and "exit code N" or
// "signal N (SIGNAME)". Written before the program's record goes, so a
// program whose record is gone without a note was not reaped by a program.
void note_end(pid_t pid, DWORD code, int sig) {
  ProcRecord r;
  // Without a valid record the CE path is not known, and no note is written.
  if (!read_record(pid, &r)) return;
  pl_replace_file(procs_dir() + "/" + std::to_string(pid) + ".end",
                  to_utf8(r.cePath) + "\n" + pl_end_text(sig, code) + "\n");
}

void reap(std::shared_ptr<ProcObj> p) {
  int status = 0;
  // A signal can interrupt the wait; only that failure is tried again.
  while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
  }
  DWORD code;
  std::ifstream f(exit_path(p->pid));
  DWORD recorded = 0;
  // A recorded code goes before the host's status. After TerminateProcess with code 7 the host
  // reports a kill signal, but the code becomes 7 and signal stays 0.
  if (f >> recorded) {
    code = recorded;
  } else if (WIFEXITED(status)) {
    // The host keeps only the low 8 bits of an exit code, so 259 arrives as 3.
    code = static_cast<DWORD>(WEXITSTATUS(status));
  } else {
    code = 0xC0000005u;  // ended by a signal: reported as an access violation
    if (WIFSIGNALED(status)) p->signal = WTERMSIG(status);
  }
  f.close();
  note_end(p->pid, code, p->signal);
  unlink(exit_path(p->pid).c_str());
  unlink((procs_dir() + "/" + std::to_string(p->pid)).c_str());
  // The order matters: the files are settled first, then the code, then exited, and the waiting
  // threads are woken last, so they find everything in place.
  p->code = code;
  p->exited = true;
  pl_object_changed();
}

// Makes paths comparable whatever their case and slashes: "/Windows/App.EXE" becomes
// "\windows\app.exe".
std::wstring fold(std::wstring s) {
  for (auto& c : s) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return s;
}

// The host executable that stands for a CE program, from the program map.
bool map_program(const std::wstring& cePath, std::string* hostExe) {
  std::ifstream f(pl_root_dir() + "/config/programs");
  std::string line;
  // Each line reads "CE path = host path", and the first match wins. Empty lines, lines starting
  // with # and lines without = are passed over.
  std::wstring want = fold(cePath);
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
      size_t b = s.find_first_not_of(" \t");
      return b == std::string::npos ? std::string() : s.substr(b);
    };
    if (fold(from_utf8(trim(line.substr(0, eq)))) != want) continue;
    std::string host = trim(line.substr(eq + 1));
    // A relative host path is taken from TERMINAL_BIN, or from the current folder when that is not
    // set. With TERMINAL_BIN as /opt/bin, "viewer" becomes "/opt/bin/viewer".
    if (!host.empty() && host[0] != '/') {
      const char* bin = getenv("TERMINAL_BIN");
      host = std::string(bin ? bin : ".") + "/" + host;
    }
    *hostExe = host;
    return true;
  }
  return false;
}

// Splits a command line at blanks, keeping quoted parts together.
std::vector<std::string> split_args(const std::wstring& cmd) {
  std::vector<std::string> out;
  std::wstring cur;
  // any tells that an argument has begun, even an empty one. So a "" "b c" gives three arguments,
  // a, an empty one and b c, while several blanks in a row give none.
  bool quoted = false, any = false;
  for (wchar_t c : cmd) {
    if (c == L'"') {
      quoted = !quoted;
      any = true;
    } else if ((c == L' ' || c == L'\t') && !quoted) {
      if (any) out.push_back(to_utf8(cur));
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(to_utf8(cur));
  return out;
}

std::wstring full_ce_path(const std::wstring& file) {
  std::wstring p = file;
  // "calc.exe" becomes "\Windows\calc.exe" and "Apps/x.exe" becomes "\Apps\x.exe". An empty name
  // takes the first way out, so p[0] below exists.
  std::replace(p.begin(), p.end(), L'/', L'\\');
  if (p.find(L'\\') == std::wstring::npos) return L"\\Windows\\" + p;  // a bare name: the system folder
  if (p[0] != L'\\') p = L"\\" + p;
  return p;
}

}  // namespace

namespace wl {

HANDLE start_program(const std::wstring& file, const std::wstring& args, int show, DWORD* pidOut) {
  std::wstring cePath = full_ce_path(file);
  std::string hostPath;
  struct stat st;
  // A missing file and a file without a program behind it give different errors; ShellExecuteEx
  // tells them apart by this.
  if (!pl_map_path(cePath.c_str(), &hostPath) || stat(hostPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return pl_fail(ERROR_FILE_NOT_FOUND, nullptr);
  }
  std::string exe;
  if (!map_program(cePath, &exe) || access(exe.c_str(), X_OK) != 0) {
    // The file is there but stands for no program that can run here.
    return pl_fail(ERROR_BAD_EXE_FORMAT, nullptr);
  }
  std::vector<std::string> argv = split_args(args);
  argv.insert(argv.begin(), exe);
  std::vector<char*> cargv;
  // These point into the strings of argv, which must not change or go away before the spawn. The
  // same holds for envs and cenv.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envs = {
      std::string(PL_ROOT_ENV) + "=" + pl_root_dir(),
      "TERMINAL_EXE_PATH=" + to_utf8(cePath),
      "TERMINAL_CMDLINE=" + to_utf8(args),
      "TERMINAL_SHOW=" + std::to_string(show),
  };
  std::vector<char*> cenv;
  // Copies this program's environment without the four variables set above. This program may have
  // been started the same way, and its own values would otherwise stand before the new ones.
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const char* k : {PL_ROOT_ENV "=", "TERMINAL_EXE_PATH=", "TERMINAL_CMDLINE=", "TERMINAL_SHOW="})
      if (std::strncmp(*e, k, std::strlen(k)) == 0) replaced = true;
    if (!replaced) cenv.push_back(*e);
  }
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid;
  // Held from the spawn until the child is in the map, so an OpenProcess that comes meanwhile
  // waits and finds the child's own object.
  std::lock_guard<std::mutex> g(g_procMu);
  if (pl_spawn(&pid, exe.c_str(), cargv.data(), cenv.data()) != 0) {
    return pl_fail(ERROR_BAD_EXE_FORMAT, nullptr);
  }
  unlink(exit_path(pid).c_str());  // left by an earlier process with this pid
  // Must come before the reap thread starts. Only reap takes the child off the host, so its start
  // time can still be read here, and reap needs the record for the note before removing it.
  write_record(pid, cePath, GetCurrentProcessId());
  auto p = std::make_shared<ProcObj>();
  p->pid = pid;
  p->child = true;
  p->start = start_time(pid);
  children()[pid] = p;
  std::thread(reap, p).detach();
  if (pidOut) *pidOut = static_cast<DWORD>(pid);
  return pl_handle_alloc(p);
}

void register_self() {
  const char* exe = getenv("TERMINAL_EXE_PATH");
  // Without a CE path in the environment the process was not started as a program of the terminal
  // and gets no record.
  if (!exe || !*exe) return;
  pid_t me = getpid();
  ProcRecord r;
  // The program that started this one may have written the record already; it is kept, with the
  // parent it names.
  if (is_terminal_program(me, &r)) return;
  write_record(me, from_utf8(exe), static_cast<DWORD>(getppid()));
}

}  // namespace wl

// ---- process calls ------------------------------------------------------------------

BOOL CreateProcess(LPCWSTR appName, LPWSTR cmdLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                   LPCWSTR, LPSTARTUPINFO si, LPPROCESS_INFORMATION pi) {
  std::wstring app = appName ? appName : L"";
  std::wstring args = cmdLine ? cmdLine : L"";
  if (app.empty()) {
    auto parts = split_args(args);
    if (parts.empty()) return pl_fail(ERROR_INVALID_PARAMETER);
    app = from_utf8(parts[0]);
    // Cuts the program off the front of the command line. For "\My App\x.exe" -a, with the quotes,
    // the rest after the path is a quote, a blank and -a; the quote and the blank are then
    // removed, leaving -a.
    size_t skip = args.find(app);
    args = skip == std::wstring::npos ? L"" : args.substr(skip + app.size());
    if (!args.empty() && args[0] == L'"') args.erase(0, 1);
    while (!args.empty() && args[0] == L' ') args.erase(0, 1);
  }
  int show = si && (si->dwFlags & 1 /* STARTF_USESHOWWINDOW */) ? si->wShowWindow : SW_SHOWNORMAL;
  DWORD pid = 0;
  HANDLE h = wl::start_program(app, args, show, &pid);
  if (!h) return FALSE;
  if (pi) {
    pi->hProcess = h;
    // A second handle to the same process object, so the caller closes both, and waiting on the
    // thread handle waits for the process. The thread id is the pid as well.
    pi->hThread = pl_handle_alloc(pl_handle_get(h));
    pi->dwProcessId = pid;
    pi->dwThreadId = pid;
  } else {
    CloseHandle(h);
  }
  return TRUE;
}

BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info) {
  if (!info || !info->lpFile || !*info->lpFile) {
    if (info) info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_FNF));
    return pl_fail(ERROR_INVALID_PARAMETER);
  }
  std::wstring verb = info->lpVerb ? fold(info->lpVerb) : L"";
  if (!verb.empty() && verb != L"open" && verb != L"run") {
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_NOASSOC));
    return pl_fail(ERROR_NOT_SUPPORTED);
  }
  DWORD pid = 0;
  HANDLE h = wl::start_program(info->lpFile, info->lpParameters ? info->lpParameters : L"", info->nShow, &pid);
  if (!h) {
    DWORD err = GetLastError();
    info->hInstApp =
        reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(err == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_NOASSOC));
    info->hProcess = nullptr;
    return pl_fail(err);
  }
  // By the rule of ShellExecute, values above 32 mean success.
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(33));
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    info->hProcess = h;
  } else {
    info->hProcess = nullptr;
    // Closing the handle does not end the program; its reap thread still follows it.
    CloseHandle(h);
  }
  return TRUE;
}

HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId) {
  pid_t pid = static_cast<pid_t>(processId);
  {
    std::lock_guard<std::mutex> g(g_procMu);
    // A running child shares its existing object and so gets the exact end from reap. Anything
    // else must have a valid record and gets a polling object.
    auto it = children().find(pid);
    if (it != children().end())
      if (auto p = it->second.lock(); p && !p->exited) return pl_handle_alloc(p);
  }
  ProcRecord r;
  if (!is_terminal_program(pid, &r)) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  auto p = std::make_shared<ProcObj>();
  p->pid = pid;
  // Taken from the record, the time just checked, so a later process with this pid is not mistaken
  // for it.
  p->start = r.start;
  return pl_handle_alloc(p);
}

static std::shared_ptr<ProcObj> proc_of(HANDLE h) { return pl_handle_get_as<ProcObj>(h, PlObjType::Process); }

BOOL TerminateProcess(HANDLE process, UINT code) {
  if (process == GetCurrentProcess()) ExitProcess(code);
  auto p = proc_of(process);
  if (!p) return FALSE;
  // Asks the object instead of reading exited, because for a program that is not a child this call
  // is what notices the end.
  if (p->is_signalled()) return pl_fail(ERROR_ACCESS_DENIED);
  {
    // Written and closed before the kill, since whoever sees the end looks for the code at once.
    std::ofstream f(exit_path(p->pid));
    f << code << "\n";
  }
  if (kill(p->pid, SIGKILL) != 0) return pl_fail(ERROR_ACCESS_DENIED);
  // No reap thread here follows such a program, so its record goes and its end is marked at once.
  // A child is left to reap, so its code may still read STILL_ACTIVE for a moment.
  if (!p->child) {
    unlink((procs_dir() + "/" + std::to_string(p->pid)).c_str());
    p->code = code;
    p->exited = true;
    pl_object_changed();
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD code) {
  if (!code) return FALSE;
  if (process == GetCurrentProcess()) {
    *code = STILL_ACTIVE;
    return TRUE;
  }
  auto p = proc_of(process);
  if (!p) return FALSE;
  // Brings the end state up to date for a program that is not a child.
  p->is_signalled();
  *code = p->exited ? p->code.load() : static_cast<DWORD>(STILL_ACTIVE);
  return TRUE;
}

int pl_process_end_signal(HANDLE process) {
  auto p = proc_of(process);
  // Stays 0 for programs that are not children and for children whose end has a recorded code,
  // because reap notes a signal only without one.
  return p && p->is_signalled() ? p->signal.load() : 0;
}

DWORD GetProcessId(HANDLE process) {
  if (process == GetCurrentProcess()) return GetCurrentProcessId();
  auto p = proc_of(process);
  return p ? static_cast<DWORD>(p->pid) : 0;
}

void ExitProcess(UINT code) { std::exit(static_cast<int>(code)); }

LPWSTR GetCommandLine(void) {
  // Made once and kept until the process ends, so the returned pointer stays valid. It holds the
  // arguments only, without the program's name.
  static std::wstring* cmd = [] {
    const char* c = getenv("TERMINAL_CMDLINE");
    return new std::wstring(c ? from_utf8(c) : L"");
  }();
  return cmd->data();
}

// ---- toolhelp ----------------------------------------------------------------------

namespace {
// A list fixed when the snapshot is made; next is the read position, shared by all users of the
// handle.
struct Snapshot : PlObject {
  std::vector<PROCESSENTRY32> entries;
  size_t next = 0;
  PlObjType type() const override { return PlObjType::Other; }
};
}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  auto s = std::make_shared<Snapshot>();
  if (flags & TH32CS_SNAPPROCESS) {
    DIR* d = opendir(procs_dir().c_str());
    if (d) {
      while (dirent* e = readdir(d)) {
        char* end;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only names that are entirely a number are records; this passes over "12.end" and
        // "12.exit" as well as the dot entries.
        if (*end || pid <= 0) continue;
        ProcRecord r;
        if (!is_terminal_program(static_cast<pid_t>(pid), &r)) continue;
        PROCESSENTRY32 pe{};
        pe.dwSize = sizeof pe;
        pe.cntUsage = 1;
        pe.th32ProcessID = static_cast<DWORD>(pid);
        pe.cntThreads = 1;
        pe.th32ParentProcessID = r.parent;
        pe.pcPriClassBase = 3;
        // Without a separator the search gives npos, and adding 1 wraps to 0, so the whole path is
        // the name.
        std::wstring name = r.cePath.substr(r.cePath.find_last_of(L"\\/") + 1);
        ws::copy_text(pe.szExeFile, MAX_PATH, name.c_str());
        s->entries.push_back(pe);
      }
      closedir(d);
    }
    // The folder is read in no fixed order; sorting by pid makes the listing steady.
    std::sort(s->entries.begin(), s->entries.end(),
              [](const PROCESSENTRY32& a, const PROCESSENTRY32& b) { return a.th32ProcessID < b.th32ProcessID; });
  }
  return pl_handle_alloc(s);
}

static BOOL snapshot_entry(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first) {
  auto o = pl_handle_get(snapshot);
  // The type Other does not say which class it is, so the cast decides whether the handle is a
  // snapshot.
  auto s = o && o->type() == PlObjType::Other ? std::dynamic_pointer_cast<Snapshot>(o) : nullptr;
  if (!s) return pl_fail(ERROR_INVALID_HANDLE);
  // The caller must set dwSize before each call.
  if (!entry || entry->dwSize != sizeof(PROCESSENTRY32)) return pl_fail(ERROR_INVALID_PARAMETER);
  if (first) s->next = 0;
  // Also the answer to the first call when the list is empty.
  if (s->next >= s->entries.size()) return pl_fail(ERROR_NO_MORE_FILES);
  *entry = s->entries[s->next++];
  return TRUE;
}

BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) { return snapshot_entry(snapshot, entry, true); }
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) { return snapshot_entry(snapshot, entry, false); }
BOOL CloseToolhelp32Snapshot(HANDLE snapshot) { return CloseHandle(snapshot); }
