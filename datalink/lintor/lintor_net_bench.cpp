// Bulk transfers between the pay-device virtual machine (pppd, Linux TCP)
// and Lintor's PPP, IPv4 and TCP, on a line paced to 115200 baud and on an
// unpaced pty. Needs root and the datalink packages; reports an error
// otherwise.
//
// Line model: 115200 baud, 10 bits a byte = 11,520 bytes a second. A data
// segment costs its data, its escaped bytes (0x7E, 0x7D; the negotiated
// map is empty), 40 bytes of IPv4 and TCP header, 1 byte of compressed
// protocol, 2 of FCS and the flags (1 shared flag from pppd, 2 from Lintor).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <random>

#include "tcp.h"
#include "vm_link_testing.h"

namespace {

using vmlink::Bytes;
using vmlink::Clock;

constexpr BYTE kOwn[4] = {10, 64, 64, 1};
constexpr BYTE kPeer[4] = {192, 168, 1, 100};
constexpr double kLine = 11520.0;

std::string WorkDir(const char* name) {
  std::string dir = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/lintor_bench_" + name;
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir;
}

size_t Escapes(const Bytes& b, size_t from, size_t n) {
  size_t e = 0;
  for (size_t i = from; i < from + n && i < b.size(); ++i) e += b[i] == 0x7E || b[i] == 0x7D;
  return e;
}

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool Ready(benchmark::State& state) {
  std::string missing = payvm::MissingPieces();
  if (missing.empty()) return true;
  state.SkipWithError(("needs " + missing).c_str());
  return false;
}

// Toward Lintor's TCP: the guest uploads; Lintor acknowledges at once.
void BM_PacedUploadToLintor(benchmark::State& state) {
  if (!Ready(state)) return;
  const size_t size = size_t(state.range(0));
  for (auto _ : state) {
    vmlink::VmLink link(kOwn, kPeer, {kLine});
    std::string script = "head -c " + std::to_string(size) + " /dev/urandom > /up.bin\nnc 10.9.9.9 5001 < /up.bin\n";
    std::string error;
    if (!link.Open(WorkDir("up"), script, {}, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::map<WORD, vmlink::Sink> done;
    link.Relay(
        600, 1, [&](WORD, vmlink::Sink* s) { s->expect = size; }, &done);
    const vmlink::Sink& s = done[5001];
    if (s.received.size() != size || s.rxSegments < 2) {
      state.SkipWithError("upload incomplete");
      return;
    }
    double actual = Seconds(s.lastRx - s.firstRx);
    // The first segment's arrival starts the clock: model the rest.
    size_t firstLen = std::min<size_t>(TCP_RECV_BUF, size);
    size_t data = size - firstLen;
    size_t line = data + Escapes(s.received, firstLen, data) + (s.rxSegments - 1) * 44;
    double model = double(line) / kLine;
    state.SetIterationTime(actual);
    state.counters["bytes_per_s"] = double(data) / actual;
    state.counters["model_bytes_per_s"] = double(data) / model;
    state.counters["pct_of_model"] = 100.0 * model / actual;
    state.counters["segments"] = double(s.rxSegments);
  }
}

// From Lintor's TCP: one segment in flight, so the guest's (delayed)
// acknowledgement sets the pace. The stop-and-wait model adds, per segment,
// its line time and the measured wait for its acknowledgement.
void BM_PacedDownloadFromLintor(benchmark::State& state) {
  if (!Ready(state)) return;
  const size_t size = size_t(state.range(0));
  const Bytes src = RandomBytes(size, 7);
  for (auto _ : state) {
    vmlink::VmLink link(kOwn, kPeer, {kLine});
    std::string script = "mkfifo /hold; exec 3<>/hold\nnc 10.9.9.9 5002 <&3 > /down.bin\n";
    std::string error;
    if (!link.Open(WorkDir("down"), script, {}, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::map<WORD, vmlink::Sink> done;
    link.Relay(
        600, 1, [&](WORD, vmlink::Sink* s) { s->source = &src; }, &done);
    const vmlink::Sink& s = done[5002];
    if (s.offered != size || s.segTimes.empty() || s.segTimes.back().second == Clock::time_point{}) {
      state.SkipWithError("download incomplete");
      return;
    }
    double model = 0, ackWait = 0, lineSum = 0, writeSum = 0;
    size_t off = 0;
    for (size_t i = 0; i < s.segTimes.size(); ++i) {
      const auto& [sent, acked] = s.segTimes[i];
      size_t n = std::min<size_t>(TCP_RECV_BUF, size - off);
      double lineTime = double(n + Escapes(src, off, n) + 45) / kLine;
      double wait = Seconds(acked - sent);
      model += lineTime + wait;
      ackWait += wait;
      if (i > 0) {
        lineSum += lineTime;
        writeSum += Seconds(sent - s.segTimes[i - 1].second);
      }
      off += n;
    }
    state.counters["write_over_line_ms"] = 1000.0 * (writeSum - lineSum) / double(s.segTimes.size() - 1);
    double firstLine = double(std::min<size_t>(TCP_RECV_BUF, size) + 45) / kLine;
    double actual = Seconds(s.segTimes.back().second - s.segTimes.front().first) + firstLine;
    state.SetIterationTime(actual);
    state.counters["bytes_per_s"] = double(size) / actual;
    state.counters["model_bytes_per_s"] = double(size) / model;
    state.counters["pct_of_model"] = 100.0 * model / actual;
    state.counters["ack_wait_ms"] = 1000.0 * ackWait / double(s.segTimes.size());
    state.counters["write_lag_ms"] = 1000.0 * link.WriteLagSeconds();
    state.counters["segments"] = double(s.segTimes.size());
  }
}

// CPU time per megabyte moved on an unpaced pty (half upload, half
// download): of this whole process (the pty reader, Lintor's stack and the
// relay loop), and of the server thread alone (the stack and the relay).
void BM_UnpacedCpuPerMegabyte(benchmark::State& state) {
  if (!Ready(state)) return;
  const size_t size = size_t(state.range(0));
  const Bytes src = RandomBytes(size, 9);
  for (auto _ : state) {
    vmlink::VmLink link(kOwn, kPeer);
    std::string script = "head -c " + std::to_string(size) +
                         " /dev/urandom > /up.bin\nmkfifo /hold; exec 3<>/hold\n"
                         "nc 10.9.9.9 5001 < /up.bin\nnc 10.9.9.9 5002 <&3 > /down.bin\n";
    std::string error;
    if (!link.Open(WorkDir("cpu"), script, {}, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    std::map<WORD, vmlink::Sink> done;
    link.Relay(
        900, 2,
        [&](WORD port, vmlink::Sink* s) {
          if (port == 5001) s->expect = size;
          if (port == 5002) s->source = &src;
        },
        &done);
    double cpu = CpuSeconds() - cpu0;
    double wall = Seconds(Clock::now() - t0);
    double mb = double(done[5001].received.size() + done[5002].offered) / 1048576.0;
    state.SetIterationTime(wall);
    state.counters["cpu_ms_per_MB"] = 1000.0 * cpu / mb;
    state.counters["server_cpu_ms_per_MB"] = 1000.0 * link.RelayCpuSeconds() / mb;
    state.counters["bytes_per_read"] = double(link.Vm().SerialBytes()) / double(link.Vm().SerialReads());
    state.counters["bytes_per_s"] = mb * 1048576.0 / wall;
  }
}

}  // namespace

BENCHMARK(BM_PacedUploadToLintor)->Arg(48 * 1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacedDownloadFromLintor)->Arg(24 * 1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpacedCpuPerMegabyte)->Arg(512 * 1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
