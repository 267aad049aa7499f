// The "COMn:" stream driver over host serial lines, and the comm calls.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "pl_object.h"
#include "pl_platform.h"
#include "pl_serial_host.h"
#include "pl_serial_line.h"
#include "pl_text.h"

namespace {

std::string Narrow(const wchar_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s < 128 ? *s : '?');
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

struct PortMap {
  std::mutex mu;
  std::map<std::string, std::string> local;  // port name -> host path
};
PortMap& Ports() {
  static PortMap* m = new PortMap;
  return *m;
}

std::string ConfigPath(const std::string& port) {
  std::ifstream in(pl_root_dir() + "/config/serial");
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string name, path;
    if (fields >> name >> path && Upper(name) == port) return path[0] == '/' ? path : pl_root_dir() + "/" + path;
  }
  return "";
}

// A line a simulator publishes in the run folder (the modem's run/modem.tty)
// is a link to a pty, and pty numbers are the host's: once the simulator is
// gone the number goes to the next program that asks for one. Such a link is
// a line of this device only while its owner record ("<link>.owner": pid,
// host start time, the folder's "<device>:<inode>") names a simulator that
// lives and this very folder; a link left by a killed simulator, by an
// earlier boot or copied with a running root is not. Paths outside the run
// folder (a device, a pty named in the file) are taken as they are.
bool PublishedLine(const std::string& path) {
  const std::string& run = pl_run_dir();
  if (path.compare(0, run.size() + 1, run + "/") != 0) return true;
  std::ifstream in(path + ".owner");
  long long pid = 0;
  unsigned long long start = 0;
  std::string folder;
  if (!(in >> pid >> start >> folder) || pid <= 0 || pl_process_start(static_cast<int>(pid)) != start) return false;
  struct stat st;
  std::string dir = path.substr(0, path.rfind('/'));
  return ::stat(dir.c_str(), &st) == 0 && folder == std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                                                        std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// One open context: a query open (access 0) has no line.
struct CommContext {
  std::string port;
  PlSerialLine line;
  bool query = false;
};

class HostCommDriver : public PlCommDriver {
 public:
  explicit HostCommDriver(std::string port) : port_(std::move(port)) {}

  void* Open(DWORD access, DWORD share) override {
    std::wstring wport(port_.begin(), port_.end());
    std::string path = pl_comm_port_path(wport.c_str());
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !PublishedLine(path))
      return pl_fail(ERROR_DEV_NOT_EXIST, nullptr);
    auto* ctx = new CommContext;
    ctx->port = port_;
    if (access == 0) {
      ctx->query = true;
      return ctx;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (opened_ > 0 && (share == 0 || share_ == 0)) {
        delete ctx;
        return pl_fail(ERROR_SHARING_VIOLATION, nullptr);
      }
      if (!ctx->line.Open(path)) {
        delete ctx;
        return nullptr;
      }
      ++opened_;
      share_ = share;
    }
    return ctx;
  }
  void Close(void* c) override {
    auto* ctx = static_cast<CommContext*>(c);
    if (!ctx->query) {
      ctx->line.Close();
      std::lock_guard<std::mutex> lock(mu_);
      --opened_;
    }
    delete ctx;
  }
  void Cancel(void* c) override { Line(c)->Cancel(); }
  BOOL Read(void* c, LPVOID buf, DWORD size, LPDWORD read) override { return Use(c) && Line(c)->Read(buf, size, read); }
  BOOL Write(void* c, LPCVOID buf, DWORD size, LPDWORD written) override {
    return Use(c) && Line(c)->Write(buf, size, written);
  }
  BOOL GetState(void* c, DCB* dcb) override { return Use(c) && Line(c)->GetState(dcb); }
  BOOL SetState(void* c, const DCB* dcb) override { return Use(c) && Line(c)->SetState(dcb); }
  BOOL GetTimeouts(void* c, COMMTIMEOUTS* t) override { return Use(c) && Line(c)->GetTimeouts(t); }
  BOOL SetTimeouts(void* c, const COMMTIMEOUTS* t) override { return Use(c) && Line(c)->SetTimeouts(t); }
  BOOL SetMask(void* c, DWORD mask) override { return Use(c) && Line(c)->SetMask(mask); }
  BOOL GetMask(void* c, DWORD* mask) override { return Use(c) && Line(c)->GetMask(mask); }
  BOOL WaitEvent(void* c, DWORD* event) override { return Use(c) && Line(c)->WaitEvent(event); }
  BOOL ClearError(void* c, DWORD* errors, COMSTAT* stat) override {
    return Use(c) && Line(c)->ClearError(errors, stat);
  }
  BOOL Purge(void* c, DWORD flags) override { return Use(c) && Line(c)->Purge(flags); }
  BOOL ModemStatus(void* c, DWORD* status) override { return Use(c) && Line(c)->ModemStatus(status); }
  BOOL Escape(void* c, DWORD func) override { return Use(c) && Line(c)->Escape(func); }

 private:
  static PlSerialLine* Line(void* c) { return &static_cast<CommContext*>(c)->line; }
  // A query open serves no calls.
  static bool Use(void* c) {
    if (!static_cast<CommContext*>(c)->query) return true;
    return pl_fail(ERROR_ACCESS_DENIED, false);
  }

  std::string port_;
  std::mutex mu_;
  int opened_ = 0;
  DWORD share_ = 0;
};

// Runs call on the serial driver behind h, with the device marked busy.
template <class Fn>
BOOL CommCall(HANDLE h, Fn call) {
  return pl_device_call(h, [&](PlStreamDriver* d, void* ctx) {
    auto* comm = dynamic_cast<PlCommDriver*>(d);
    if (!comm) return pl_fail(ERROR_INVALID_HANDLE);
    return call(comm, ctx);
  });
}

}  // namespace

void pl_comm_map_port(const wchar_t* port, const std::string& hostPath) {
  PortMap& m = Ports();
  std::lock_guard<std::mutex> lock(m.mu);
  std::string name = Upper(Narrow(port));
  if (hostPath.empty())
    m.local.erase(name);
  else
    m.local[name] = hostPath;
}

std::string pl_comm_port_path(const wchar_t* port) {
  std::string name = Upper(Narrow(port));
  {
    PortMap& m = Ports();
    std::lock_guard<std::mutex> lock(m.mu);
    auto it = m.local.find(name);
    if (it != m.local.end()) return it->second;
  }
  return ConfigPath(name);
}

void pl_comm_install() {
  static std::mutex mu;
  static std::map<std::string, HostCommDriver*>* drivers = new std::map<std::string, HostCommDriver*>;
  std::lock_guard<std::mutex> lock(mu);
  for (int i = 0; i <= 9; ++i) {
    std::string name = "COM" + std::to_string(i) + ":";
    HostCommDriver*& d = (*drivers)[name];
    if (!d) d = new HostCommDriver(name);  // lives as long as the process
    std::wstring wname(name.begin(), name.end());
    pl_register_driver(wname.c_str(), d);
  }
}

// ---- comm calls ------------------------------------------------------------------

#define PL_COMM_CALL(h, call) return CommCall(h, [&](PlCommDriver* d, void* ctx) { return d->call; })

BOOL GetCommState(HANDLE h, LPDCB dcb) { PL_COMM_CALL(h, GetState(ctx, dcb)); }
BOOL SetCommState(HANDLE h, LPDCB dcb) { PL_COMM_CALL(h, SetState(ctx, dcb)); }
BOOL GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) { PL_COMM_CALL(h, GetTimeouts(ctx, t)); }
BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) { PL_COMM_CALL(h, SetTimeouts(ctx, t)); }
BOOL SetCommMask(HANDLE h, DWORD mask) { PL_COMM_CALL(h, SetMask(ctx, mask)); }
BOOL GetCommMask(HANDLE h, LPDWORD mask) { PL_COMM_CALL(h, GetMask(ctx, mask)); }
BOOL ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT stat) { PL_COMM_CALL(h, ClearError(ctx, errors, stat)); }
BOOL PurgeComm(HANDLE h, DWORD flags) { PL_COMM_CALL(h, Purge(ctx, flags)); }
BOOL SetupComm(HANDLE h, DWORD in, DWORD out) { PL_COMM_CALL(h, Setup(ctx, in, out)); }
BOOL GetCommModemStatus(HANDLE h, LPDWORD status) { PL_COMM_CALL(h, ModemStatus(ctx, status)); }
BOOL EscapeCommFunction(HANDLE h, DWORD func) { PL_COMM_CALL(h, Escape(ctx, func)); }

BOOL WaitCommEvent(HANDLE h, LPDWORD event, LPOVERLAPPED ov) {
  if (ov) return pl_fail(ERROR_NOT_SUPPORTED);
  PL_COMM_CALL(h, WaitEvent(ctx, event));
}

BOOL IsDevicePresent(LPCWSTR name) {
  HANDLE h = CreateFile(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return FALSE;
  CloseHandle(h);
  return TRUE;
}
