// End to end through the Lintor program with the pay-device virtual machine
// on a line paced to 115200 baud (11,520 bytes a second each way): upload
// and download throughput, the time from "CONNECT" to the server's
// connection, and Lintor's CPU time per MiB moved each way, paced and
// unpaced. Needs root, the datalink packages and network namespaces.
//
// Models. Download: Lintor keeps one segment in flight, so it is stop and
// wait. The model is built only from what does not depend on Lintor: the
// line's rate (115200 baud), the segment size Lintor may send (the MSS the
// guest offers in its SYN, at most the 1024 bytes Lintor advertises, a
// constant of its wire behaviour), the size of the guest's acknowledgement
// and the guest's turnaround measured at the guest's side of the line (from
// a segment's last byte handed to the guest to the first byte of its next
// frame; the mean). Per segment of that size: its line time with 45 bytes
// of headers and framing and the escapes of random data (2 in 256), then the
// guest's part (guest_ms): the turnaround and the acknowledgement's line
// time, or, when the guest hands its acknowledgement over slower than the
// line would carry it, the mean time from the segment's last byte to the
// acknowledgement's last as the bridge passed them. A Lintor that sends smaller
// segments, pauses inside a frame or retransmits takes longer than the model
// (retransmits: data segments sent again). lintor_ms_per_segment is Lintor's
// own time: from an acknowledgement's last byte handed to Lintor to the
// first byte of its next segment.
// Upload: Lintor advertises a window of 1024 bytes, and the guest sends
// segments of half the window (segment_bytes: their mean length on the
// line), so two are in flight and the line toward Lintor stays busy while
// Lintor acknowledges within a segment's time. The model is that line as
// the bridge passed it: the span of the guest's segments without the pauses
// in which the guest waited for Lintor's acknowledgement (Lintor's part of
// them is lintor_ms_per_segment; ack_ms is the time from a segment's last
// byte to the first byte of Lintor's next frame). line_model_pct (both ways)
// compares with the line alone at exactly 115200 baud: data plus 44 bytes of
// headers and framing per segment of 1024 bytes (Lintor's MSS; 45 toward the
// guest) and the escapes of random data (2 in 256).
// Short frames after long ones: COM0 as Lintor opens it (EV_RXFLAG on the
// PPP flag), fed at 115200 baud with 1502-byte frames each followed 2 ms
// later by a 22-byte frame; the time from a frame's closing flag handed to
// the line to the driver's report of it (short_p99_ms, the 99th
// percentile, and the median).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "lintor_program_testing.h"
#include "lintor_testing.h"

namespace {

constexpr double kLine = 11520.0;
constexpr size_t kLintorMss = 1024;  // Lintor's advertised MSS (docs/datalink-wire.md)

bool Ready(benchmark::State& state) {
  static std::string missing = [] {
    std::string m = payvm::MissingPieces();
    if (m.empty()) m = EnterNamespace();
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    return m;
  }();
  if (missing.empty()) return true;
  state.SkipWithError(("needs " + missing).c_str());
  return false;
}

double LineSeconds(size_t data, size_t perSegment) {
  size_t segments = (data + 1023) / 1024;
  return (double(data) * (1.0 + 2.0 / 256.0) + double(segments * perSegment)) / kLine;
}

// CPU seconds (user + system) the Lintor process has used so far, in all
// its threads.
double ProcessCpuSeconds(DWORD pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  std::getline(f, all);  // a read of an ended process fails without throwing
  size_t close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Rate of the bridged line: 115200 baud, or as fast as the machine goes.
double LineRate(benchmark::State& state) { return state.range(1) ? kLine : 0; }

// The TCP fields of a frame that carries an IPv4 TCP segment.
struct TcpSegment {
  uint32_t seq = 0;
  uint8_t flags = 0;
  size_t data = 0;  // payload bytes
  size_t mss = 0;   // the MSS option of a SYN, 0 without
};

bool ParseTcp(const std::vector<unsigned char>& h, TcpSegment* t) {
  size_t i = h.size() >= 2 && h[0] == 0xFF && h[1] == 0x03 ? 2 : 0;  // address and control, unless compressed
  if (i < h.size() && h[i] == 0x21) {
    i += 1;
  } else if (i + 1 < h.size() && h[i] == 0x00 && h[i + 1] == 0x21) {
    i += 2;
  } else {
    return false;
  }
  if (i + 20 > h.size() || (h[i] >> 4) != 4 || h[i + 9] != 6) return false;
  const size_t ihl = size_t(h[i] & 15) * 4, total = size_t(h[i + 2]) << 8 | h[i + 3], tcp = i + ihl;
  if (tcp + 20 > h.size()) return false;
  const size_t offset = size_t(h[tcp + 12] >> 4) * 4;
  t->seq = uint32_t(h[tcp + 4]) << 24 | uint32_t(h[tcp + 5]) << 16 | uint32_t(h[tcp + 6]) << 8 | h[tcp + 7];
  t->flags = h[tcp + 13];
  t->data = total > ihl + offset ? total - ihl - offset : 0;
  t->mss = 0;
  for (size_t o = tcp + 20; (t->flags & 0x02) && o + 1 < std::min(h.size(), tcp + offset);) {
    if (h[o] == 0) break;
    if (h[o] == 1) {
      ++o;
      continue;
    }
    if (h[o] == 2 && h[o + 1] == 4 && o + 3 < h.size()) t->mss = size_t(h[o + 2]) << 8 | h[o + 3];
    o += std::max<size_t>(h[o + 1], 2);
  }
  return true;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / double(v.size());
}

double Percentile(std::vector<double> v, double pct) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(pct / 100.0 * double(v.size())))];
}

// Lintor's own time per data segment: from the last byte of the guest's
// frame before it (the acknowledgement that let it go) handed to Lintor to
// the segment's first byte taken from Lintor.
double LintorMsPerSegment(const std::vector<LineFrame>& segments, const std::vector<LineFrame>& guest) {
  double own = 0;
  size_t count = 0, next = 0;
  for (size_t i = 1; i < segments.size(); ++i) {
    while (next + 1 < guest.size() && guest[next + 1].last < segments[i].first) ++next;
    if (next < guest.size() && guest[next].last < segments[i].first && guest[next].last > segments[i - 1].last) {
      own += Seconds(guest[next].last, segments[i].first);
      ++count;
    }
  }
  return count ? 1000.0 * own / double(count) : 0;
}

void BM_ProgramUpload(benchmark::State& state) {
  if (!Ready(state)) return;
  const size_t size = size_t(state.range(0));
  for (auto _ : state) {
    Server server(5201, size, nullptr);
    ProgramRig rig(LineRate(state));
    std::string error;
    if (!rig.StartProgram(&error) || !rig.StartGuest("head -c " + std::to_string(size) +
                                                         " /dev/urandom > /up.bin\necho RESULT GO\n"
                                                         "nc 10.9.9.9 5201 < /up.bin\necho RESULT UP\nsleep 30\n",
                                                     {}, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::string line;
    rig.vm.WaitLine("RESULT GO", 600, &line);
    double cpu0 = ProcessCpuSeconds(rig.Pid());
    rig.vm.WaitLine("RESULT UP", 900, &line);
    double cpu = ProcessCpuSeconds(rig.Pid()) - cpu0;
    rig.Close();
    if (server.received.size() != size) {
      state.SkipWithError("upload incomplete");
      return;
    }
    double actual = Seconds(server.firstByte, server.lastByte);
    state.SetIterationTime(actual);
    state.counters["bytes_per_s"] = double(size - 1024) / actual;
    state.counters["cpu_s_per_MiB"] = cpu * 1048576.0 / double(size);
    if (state.range(1)) state.counters["line_model_pct"] = 100.0 * LineSeconds(size - 1024, 44) / actual;
    // The guest's data segments back to back on the line, but for the
    // pauses in which it waited for Lintor: a pause from a segment's last
    // byte to the next one's first is Lintor's up to the first byte of the
    // last frame Lintor began before that next segment (the acknowledgement
    // that let it go), the guest's after it. The model is the span without
    // Lintor's part of the pauses.
    const std::vector<LineFrame> all = rig.toLintor.Frames(), acks = rig.fromLintor.Frames();
    std::vector<LineFrame> segments;
    for (const LineFrame& f : all)
      if (f.bytes >= 200) segments.push_back(f);
    if (segments.size() < 2) {
      state.SkipWithError("no segments seen on the line");
      return;
    }
    double stalls = 0, ackDelay = 0, bytes = 0;
    size_t acked = 0, next = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
      const LineFrame& d = segments[i];
      bytes += double(d.bytes);
      if (i > 0 && d.first > segments[i - 1].last) {
        const Clock::time_point idle = segments[i - 1].last;
        Clock::time_point let{};
        for (const LineFrame& a : acks)
          if (a.first < d.first) let = a.first;
        if (let > idle) stalls += Seconds(idle, let);
      }
      // How long Lintor took to begin the frame after the segment's end.
      while (next < acks.size() && acks[next].first < d.last) ++next;
      if (next < acks.size()) {
        ackDelay += Seconds(d.last, acks[next].first);
        ++acked;
      }
    }
    const double span = Seconds(segments.front().first, segments.back().last), model = span - stalls;
    if (state.range(1)) {
      state.counters["model_bytes_per_s"] = double(size - 1024) / model;
      state.counters["pct_of_model"] = 100.0 * model / span;
    }
    state.counters["lintor_ms_per_segment"] = 1000.0 * stalls / double(segments.size());
    state.counters["ack_ms"] = acked ? 1000.0 * ackDelay / double(acked) : 0;
    state.counters["segment_bytes"] = bytes / double(segments.size());
  }
}

void BM_ProgramDownload(benchmark::State& state) {
  if (!Ready(state)) return;
  const size_t size = size_t(state.range(0));
  const Bytes src = RandomBytes(size, 5);
  for (auto _ : state) {
    Server server(5202, 0, &src);
    ProgramRig rig(LineRate(state));
    std::string error;
    if (!rig.StartProgram(&error) ||
        !rig.StartGuest("mkfifo /hold; exec 3<>/hold\necho RESULT GO\nnc 10.9.9.9 5202 <&3 > /down.bin\n"
                        "echo \"RESULT DOWN $(wc -c < /down.bin)\"\nsleep 30\n",
                        {}, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::string line;
    rig.vm.WaitLine("RESULT GO", 600, &line);
    double cpu0 = ProcessCpuSeconds(rig.Pid());
    bool ok = rig.vm.WaitLine("RESULT DOWN", 900, &line);
    auto done = Clock::now();
    double cpu = ProcessCpuSeconds(rig.Pid()) - cpu0;
    rig.Close();
    if (!ok || line != "RESULT DOWN " + std::to_string(size)) {
      state.SkipWithError("download incomplete");
      return;
    }
    state.counters["cpu_s_per_MiB"] = cpu * 1048576.0 / double(size);
    // Lintor's data segments (a sequence number seen before: sent again) and
    // what the guest offered in its SYN.
    const std::vector<LineFrame> lintor = rig.fromLintor.Frames(), guest = rig.toLintor.Frames();
    std::vector<LineFrame> segments;
    std::set<uint32_t> sent;
    size_t retransmits = 0, peerMss = 0;
    for (const LineFrame& f : lintor) {
      TcpSegment t;
      if (!ParseTcp(f.head, &t) || t.data == 0) continue;
      segments.push_back(f);
      if (!sent.insert(t.seq).second) ++retransmits;
    }
    for (const LineFrame& f : guest) {
      TcpSegment t;
      if (ParseTcp(f.head, &t) && (t.flags & 0x02) && t.mss) peerMss = t.mss;
    }
    if (segments.empty() || peerMss == 0) {
      state.SkipWithError("no segments or no SYN seen on the line");
      return;
    }
    state.counters["retransmits"] = double(retransmits);
    state.counters["lintor_ms_per_segment"] = LintorMsPerSegment(segments, guest);
    if (!state.range(1)) {
      double actual = Seconds(server.accepted, done);
      state.SetIterationTime(actual);
      state.counters["bytes_per_s"] = double(size) / actual;
      continue;
    }
    // Stop and wait: each data segment, then the guest's next frame (its
    // acknowledgement): the guest's turnaround and the acknowledgement's size.
    std::vector<double> turnaround, ackBytes, peer, segmentMs;
    size_t next = 0;
    Clock::time_point first = segments.front().first, last{};
    for (const LineFrame& d : segments) {
      while (next < guest.size() && guest[next].first < d.last) ++next;
      if (next == guest.size()) break;
      turnaround.push_back(Seconds(d.last, guest[next].first));
      peer.push_back(Seconds(d.last, guest[next].last));
      segmentMs.push_back(1000.0 * Seconds(d.first, d.last));
      ackBytes.push_back(double(guest[next].bytes));
      last = guest[next].last;
    }
    if (turnaround.empty()) {
      state.SkipWithError("no acknowledgement seen on the line");
      return;
    }
    const size_t segment = std::min<size_t>(peerMss, kLintorMss), count = (size + segment - 1) / segment;
    // The guest's part: its turnaround and its acknowledgement on the line
    // (as the bridge passed it, when the guest hands it over slower than the
    // line would carry it).
    const double guestPart = std::max(Mean(peer), Mean(turnaround) + Median(ackBytes) / kLine);
    const double perSegment = (double(segment) * (1.0 + 2.0 / 256.0) + 45.0) / kLine + guestPart;
    const double model = double(count) * perSegment, actual = Seconds(first, last);
    state.SetIterationTime(actual);
    state.counters["bytes_per_s"] = double(size) / actual;
    state.counters["model_bytes_per_s"] = double(size) / model;
    state.counters["pct_of_model"] = 100.0 * model / actual;
    state.counters["peer_mss"] = double(peerMss);
    state.counters["segments"] = double(segments.size());
    state.counters["turnaround_ms"] = 1000.0 * Mean(turnaround);
    state.counters["guest_ms"] = 1000.0 * guestPart;
    state.counters["segment_ms"] = Mean(segmentMs);
    state.counters["ack_bytes"] = Median(ackBytes);
    state.counters["line_model_pct"] = 100.0 * LineSeconds(size, 45) / actual;
  }
}

// Frames written to a pty at 115200 baud: rounds of a 1502-byte frame and,
// 2 ms after its end, a 22-byte frame, 20 ms apart. `read` runs on its own
// thread, reads everything that is reported and hands each piece to `seen`
// until `done`; returns each frame's time from its closing flag handed to
// the line to the piece that brought it (long and short in turn).
template <typename Read>
std::vector<double> FramesAfterLong(int master, int rounds, Read read, std::function<void()> stop, double* readerCpu) {
  std::mutex mu;
  std::vector<Clock::time_point> reported;  // under mu
  std::atomic<bool> done{false};
  bool inFrame = false;
  std::thread reader([&] {
    struct ThreadCpu {
      double* out;
      ~ThreadCpu() {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        *out = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
      }
    } cpu{readerCpu};
    read(done, [&](const unsigned char* p, size_t n) {
      const Clock::time_point at = Clock::now();
      std::lock_guard<std::mutex> lock(mu);
      for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0x7E) {
          inFrame = true;
        } else if (inFrame) {
          reported.push_back(at);
          inFrame = false;
        }
      }
    });
  });
  LinePacer pacer(kLine);
  std::vector<Clock::time_point> ended;
  auto send = [&](size_t body) {
    std::vector<unsigned char> f(body + 2, 0x41);
    f.front() = f.back() = 0x7E;
    const Clock::time_point ready = Clock::now();
    for (size_t off = 0; off < f.size(); off += 32) {
      const size_t k = std::min<size_t>(32, f.size() - off);
      pacer.Pass(k, ready);
      (void)!write(master, f.data() + off, k);
    }
    ended.push_back(Clock::now());
  };
  for (int i = 0; i < rounds; ++i) {
    send(1500);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    send(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto all = [&] {
    std::lock_guard<std::mutex> lock(mu);
    return reported.size() >= ended.size();
  };
  for (int i = 0; i < 500 && !all(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  done = true;
  stop();
  reader.join();
  std::vector<double> ms;
  for (size_t i = 0; i < ended.size() && i < reported.size(); ++i)
    ms.push_back(1000.0 * Seconds(ended[i], reported[i]));
  return ms;
}

// Short frames after long ones on COM0 as Lintor opens it: the driver's
// report of each frame's end (short_p99_ms, short_p50_ms, long_p99_ms). The
// baseline in the same run: the host line alone, read as soon as it is
// readable (host_short_p99_ms), which is what a busy machine adds by itself.
void BM_SerialShortAfterLong(benchmark::State& state) {
  constexpr int kRounds = 100;
  using Seen = std::function<void(const unsigned char*, size_t)>;
  for (auto _ : state) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      state.SkipWithError("pty");
      return;
    }
    std::system(("mkdir -p '" + pl_root_dir() + "/config'").c_str());
    std::ofstream(pl_root_dir() + "/config/serial") << "COM0: " << ptsname(master) << "\n";
    HANDLE port = CreateFile(L"COM0:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 5000};
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (port == INVALID_HANDLE_VALUE || !SetCommTimeouts(port, &t) ||
        !SetCommMask(port, EV_RXCHAR | EV_CTS | EV_RXFLAG) || !GetCommState(port, &dcb)) {
      state.SkipWithError("COM0");
      return;
    }
    dcb.EvtChar = 0x7E;
    dcb.BaudRate = CBR_115200;
    SetCommState(port, &dcb);
    double driverCpu = 0, hostCpu = 0;  // the reader thread's, in seconds
    // As Lintor's reader reads: one report, then everything that waits.
    const std::vector<double> driver = FramesAfterLong(
        master, kRounds,
        [&](std::atomic<bool>& done, const Seen& seen) {
          unsigned char buf[512];
          while (!done) {
            DWORD event = 0, errors = 0, got = 0;
            COMSTAT stat{};
            if (!WaitCommEvent(port, &event, nullptr)) break;
            while (ClearCommError(port, &errors, &stat) && stat.cbInQue > 0 &&
                   ReadFile(port, buf, sizeof buf, &got, nullptr) && got > 0)
              seen(buf, got);
          }
        },
        [&] { SetCommMask(port, 0); }, &driverCpu);
    CloseHandle(port);
    int host = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(host, &tio);
    cfmakeraw(&tio);
    tcsetattr(host, TCSANOW, &tio);
    const std::vector<double> baseline = FramesAfterLong(
        master, kRounds,
        [&](std::atomic<bool>& done, const Seen& seen) {
          unsigned char buf[4096];
          while (!done) {
            pollfd p{host, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = read(host, buf, sizeof buf);
            if (n > 0) seen(buf, size_t(n));
          }
        },
        [] {}, &hostCpu);
    close(host);
    close(master);
    if (driver.size() != 2 * kRounds || baseline.size() != 2 * kRounds) {
      state.SkipWithError("frames lost");
      return;
    }
    std::vector<double> shortMs, longMs, hostShortMs;
    for (size_t i = 0; i < driver.size(); ++i) {
      (i % 2 ? shortMs : longMs).push_back(driver[i]);
      if (i % 2) hostShortMs.push_back(baseline[i]);
    }
    state.SetIterationTime(Median(shortMs) / 1000.0);
    state.counters["short_p99_ms"] = Percentile(shortMs, 99);
    state.counters["short_p50_ms"] = Percentile(shortMs, 50);
    state.counters["long_p99_ms"] = Percentile(longMs, 99);
    state.counters["host_short_p99_ms"] = Percentile(hostShortMs, 99);
    // The reader's CPU per frame: the driver's gather and reports, and the
    // host line read alone.
    state.counters["cpu_us_per_frame"] = 1e6 * driverCpu / double(driver.size());
    state.counters["host_cpu_us_per_frame"] = 1e6 * hostCpu / double(baseline.size());
  }
}

}  // namespace

// Arguments: bytes, paced (1: 115200 baud, 0: as fast as the machine goes).
// The paced runs are shorter; their CPU is scaled to a MiB like the others.
BENCHMARK(BM_ProgramUpload)
    ->Args({256 * 1024, 1})
    ->Args({1024 * 1024, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramDownload)
    ->Args({128 * 1024, 1})
    ->Args({1024 * 1024, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialShortAfterLong)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
