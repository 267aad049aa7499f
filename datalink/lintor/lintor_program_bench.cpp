// End to end through the Lintor program with the pay-device virtual machine
// on a line paced to 115200 baud (11,520 bytes a second each way): upload
// and download throughput, the time from "CONNECT" to the server's
// connection, and Lintor's CPU time per MiB moved each way, paced and
// unpaced. Needs root, the datalink packages and network namespaces.
//
// Models. Download: Lintor keeps one segment in flight, so it is stop and
// wait: per segment, the segment's line time, the guest's turnaround (from
// the segment's last byte handed to the guest to the first byte of the
// guest's next frame) and that acknowledgement's line time, all as the
// bridge passed them in the same run (a bridge delayed by a busy machine
// paces a little slower than 115200 baud; that is the line's time, not
// Lintor's). What the download takes beyond the model is Lintor's own time
// between an acknowledgement's last byte and its next segment's first.
// Upload: Lintor advertises a window of 1024 bytes, and the guest sends
// segments of half the window (segment_bytes: their mean length on the
// line), so two are in flight and the line toward Lintor stays busy while
// Lintor acknowledges within a segment's time. The model is that line as
// the bridge passed it: the span of the guest's segments without the pauses
// in which the guest waited for Lintor's acknowledgement (Lintor's part of
// them is lintor_ms_per_segment; ack_ms is the time from a segment's last
// byte to the first byte of Lintor's next frame). line_model_pct compares
// with the line alone at exactly 115200 baud: data plus 44 bytes of headers
// and framing per segment of 1024 bytes (Lintor's MSS; 45 toward the guest)
// and the escapes of random data (2 in 256).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "lintor_program_testing.h"
#include "lintor_testing.h"

namespace {

constexpr double kLine = 11520.0;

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
    if (!state.range(1)) continue;
    state.counters["line_model_pct"] = 100.0 * LineSeconds(size - 1024, 44) / actual;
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
    state.counters["model_bytes_per_s"] = double(size - 1024) / model;
    state.counters["pct_of_model"] = 100.0 * model / span;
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
    if (!state.range(1)) {
      double actual = Seconds(server.accepted, done);
      state.SetIterationTime(actual);
      state.counters["bytes_per_s"] = double(size) / actual;
      continue;
    }
    // Stop and wait: each data segment (a frame of Lintor's longer than any
    // acknowledgement), then the guest's next frame.
    const std::vector<LineFrame> segments = rig.fromLintor.Frames(), guest = rig.toLintor.Frames();
    double model = 0, turnaround = 0;
    size_t count = 0, next = 0;
    Clock::time_point first{}, last{};
    for (const LineFrame& d : segments) {
      if (d.bytes < 200) continue;
      while (next < guest.size() && guest[next].first < d.last) ++next;
      if (next == guest.size()) break;
      const LineFrame& a = guest[next];
      model += Seconds(d.first, a.last);
      turnaround += Seconds(d.last, a.first);
      if (count++ == 0) first = d.first;
      last = a.last;
    }
    if (count == 0) {
      state.SkipWithError("no segments seen on the line");
      return;
    }
    double actual = Seconds(first, last);
    state.SetIterationTime(actual);
    state.counters["bytes_per_s"] = double(size) / actual;
    state.counters["model_bytes_per_s"] = double(size) / model;
    state.counters["pct_of_model"] = 100.0 * model / actual;
    state.counters["turnaround_ms"] = 1000.0 * turnaround / double(count);
    state.counters["lintor_ms_per_segment"] = 1000.0 * (actual - model) / double(count);
    state.counters["line_model_pct"] = 100.0 * LineSeconds(size, 45) / actual;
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
BENCHMARK_MAIN();
