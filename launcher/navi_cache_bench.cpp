// Navigation-data cache costs on a generated tree:
//  - boot caching of 200 MB in 5,000 files against "cp -r" of the same tree,
//    each in a new process, in pairs, with the medians and each pair's ratio;
//  - a backup run over an unchanged tree of 10,000 files against a plain
//    listing of that tree: the platform's walk (from memory, as the tree
//    was read before) and the host's readdir and stat per entry.
// Each run also counts the system calls it makes, per file (the process and
// its threads and children, through the kernel's syscall-entry tracepoint;
// the counter reads -1 where the tracepoint cannot be opened, as for users
// without the right to trace).
// The device root is a temporary folder, removed at the end.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <pl_platform.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_tree.h"
#include "navi_cache.h"
#include "tree_testing.h"

namespace {

namespace fs = std::filesystem;

// Counts the system calls entered by this process, its later threads and
// children, between Start and Stop.
class SyscallCounter {
 public:
  SyscallCounter() {
    std::ifstream idFile("/sys/kernel/tracing/events/raw_syscalls/sys_enter/id");
    long long id = -1;
    if (!(idFile >> id)) return;
    perf_event_attr attr = {};
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = (uint64_t)id;
    attr.disabled = 1;
    attr.inherit = 1;
    m_fd = (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
  }
  ~SyscallCounter() {
    if (m_fd >= 0) close(m_fd);
  }
  void Start() {
    if (m_fd >= 0) ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
  }
  void Stop() {
    if (m_fd >= 0) ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
  }
  // Calls counted so far, or -1 without a counter.
  double Count() const {
    uint64_t n = 0;
    if (m_fd < 0 || read(m_fd, &n, sizeof n) != (ssize_t)sizeof n) return -1;
    return (double)n;
  }

 private:
  int m_fd = -1;
};

void PutCallsPerFile(benchmark::State& state, const SyscallCounter& calls, double files) {
  double n = calls.Count();
  state.counters["calls_per_file"] = n < 0 || files <= 0 ? -1 : n / (files * (double)state.iterations());
}

void ResetMemoryDisk() {
  fs::remove_all(testtree::HostPath(L"\\Wendix"));
  FreeFileInfos(GetNaviFileList());
}

void MakeFlashTree(int files, uint64_t bytes) {
  testtree::WipeFileSystem();
  testtree::Generate(L"\\ResidentFlash\\Zorkel", files, bytes, 2);
  // A terminal boots on a device root that its programs have read before:
  // one listing here does what the first reading of a root does once.
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile(L"\\ResidentFlash\\*", &fd);
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Processor time (user and system) of the finished children so far.
double ChildrenCpuMs() {
  struct rusage ru = {};
  getrusage(RUSAGE_CHILDREN, &ru);
  return (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
         (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char kBootChild[] = "--boot-child";

// Boot caching in a new process, as at boot: this program started again
// (as "cp" is), so it knows nothing of the tree yet and starts with a fresh
// address space. False when it did not cache every file.
bool CacheInNewProcess(int files) {
  std::string root = pl_root_dir();
  std::string count = std::to_string(files);
  char* argv[] = {const_cast<char*>("launcher_navi_cache_bench"), const_cast<char*>(kBootChild),
                  const_cast<char*>(root.c_str()), const_cast<char*>(count.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The child's side: caches the tree of the device root root; 0 when it
// cached files files.
int BootChild(const char* root, int files) {
  pl_set_root_dir(root);
  CacheNaviDataToMemoryDisk();
  return GetNaviFileList().GetCount() == (size_t)files ? 0 : 1;
}

// Boot caching and "cp -r" of the same tree, each in a new process, run in
// pairs (which goes first alternates, so that a machine growing busier or
// quieter weighs on both): the medians of each and of the pairs' ratios (of
// elapsed and of processor time), and each pair on stderr. The time shown
// is boot caching's median.
void BM_BootCachingVsCpR(benchmark::State& state) {
  const int kPairs = 11;
  MakeFlashTree(5000, 200ull << 20);
  std::string from = testtree::HostPath(L"\\ResidentFlash\\Zorkel");
  std::string to = pl_fs_dir() + "/cp_copy";
  std::string cmd = "cp -r '" + from + "' '" + to + "'";
  for (auto _ : state) {
    SyscallCounter bootCalls, cpCalls;
    std::vector<double> boot, cp, ratio, cpuRatio;
    for (int i = 0; i < kPairs; i++) {
      ResetMemoryDisk();
      fs::remove_all(to);
      double b = 0, c = 0, bCpu = 0, cCpu = 0;
      for (int side = 0; side < 2; side++) {
        bool runBoot = (side == 0) == (i % 2 == 0);
        SyscallCounter& calls = runBoot ? bootCalls : cpCalls;
        auto t0 = std::chrono::steady_clock::now();
        double cpu0 = ChildrenCpuMs();
        calls.Start();
        if (runBoot ? !CacheInNewProcess(5000) : std::system(cmd.c_str()) != 0)
          state.SkipWithError(runBoot ? "boot caching failed" : "cp failed");
        calls.Stop();
        (runBoot ? b : c) = Milliseconds(std::chrono::steady_clock::now() - t0);
        (runBoot ? bCpu : cCpu) = ChildrenCpuMs() - cpu0;
      }
      boot.push_back(b);
      cp.push_back(c);
      ratio.push_back(b / c);
      cpuRatio.push_back(bCpu / cCpu);
      std::fprintf(stderr,
                   "pair %d: boot caching %.0f ms (processor %.0f ms), cp -r %.0f ms (%.0f ms), ratio %.2f (%.2f)\n",
                   i + 1, b, bCpu, c, cCpu, b / c, bCpu / cCpu);
    }
    state.SetIterationTime(Median(boot) / 1000);
    state.counters["boot_ms"] = Median(boot);
    state.counters["cp_ms"] = Median(cp);
    state.counters["ratio"] = Median(ratio);
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
    state.counters["cpu_ratio"] = Median(cpuRatio);
    double n = bootCalls.Count(), m = cpCalls.Count();
    state.counters["calls_per_file"] = n < 0 ? -1 : n / (5000.0 * kPairs);
    state.counters["cp_calls_per_file"] = m < 0 ? -1 : m / (5000.0 * kPairs);
  }
  fs::remove_all(to);
}

void BM_BackupUnchanged(benchmark::State& state) {
  MakeFlashTree(10000, 10000ull * 256);
  ResetMemoryDisk();
  CacheNaviDataToMemoryDisk();
  SyscallCounter calls;
  calls.Start();
  for (auto _ : state) DoBackup(GetNaviFileList());
  calls.Stop();
  PutCallsPerFile(state, calls, 10000);
  state.counters["checked"] = GetNaviFileList().m_nCheckCount;
  state.counters["copied"] = GetNaviFileList().m_nSuccCount;
}

// The same tree listed: with a record and a debug line per file, as the
// boot does, and bare.
void BM_ListTreeRecords(benchmark::State& state) {
  MakeFlashTree(10000, 10000ull * 256);
  ResetMemoryDisk();
  CacheNaviDataToMemoryDisk();
  for (auto _ : state) {
    CFileInfoList local;
    GatherFileInfo(local, L"\\Wendix");
  }
}

void BM_ListTreePlain(benchmark::State& state) {
  MakeFlashTree(10000, 10000ull * 256);
  ResetMemoryDisk();
  CacheNaviDataToMemoryDisk();
  size_t files = 0;
  SyscallCounter calls;
  calls.Start();
  for (auto _ : state) WalkTree(L"\\Wendix", [&files](const std::wstring&, const WIN32_FIND_DATA&) { files++; });
  calls.Stop();
  PutCallsPerFile(state, calls, 10000);
  state.counters["files"] = (double)files / (double)state.iterations();
}

// The same tree listed by the host: readdir and one stat per entry (what
// "ls -lR" costs), the least a listing that reports sizes and times asks
// of the file system. The platform's own walk above answers a tree it has
// read before from memory.
void BM_ListTreeHost(benchmark::State& state) {
  MakeFlashTree(10000, 10000ull * 256);
  ResetMemoryDisk();
  CacheNaviDataToMemoryDisk();
  std::string root = testtree::HostPath(L"\\Wendix");
  size_t files = 0;
  for (auto _ : state) {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      struct stat st;
      if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) files++;
    }
  }
  state.counters["files"] = (double)files / (double)state.iterations();
}

BENCHMARK(BM_BootCachingVsCpR)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BackupUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ListTreeRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ListTreePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ListTreeHost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kBootChild) == 0) return BootChild(argv[2], std::atoi(argv[3]));
  char tmpl[] = "/tmp/navi_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  pl_set_root_dir(tmpl);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return 0;
}
