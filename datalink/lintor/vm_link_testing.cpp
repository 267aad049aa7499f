/*
 * Runs Lintor's PPP and TCP against a guest in a virtual machine and measures the traffic. The
 * constructor registers the object as the stack's serial writer, Open boots the guest and answers
 * its dial before starting PPP, and Relay then handles packets on the caller's thread, so they are
 * called in that order. Guest bytes enter through OnSerial, first as modem commands and after the
 * dial as PPP input; the stack's output leaves through Write. With a line rate set, both
 * directions sleep to keep to it, each on its own schedule.
 */
#include "vm_link_testing.h"

#include <time.h>

#include <cstring>
#include <thread>

#include "ip.h"
#include "net_stack.h"
#include "ppp_frame.h"
#include "ppp_fsm.h"
#include "tcp.h"

namespace vmlink {

namespace {
// At 3200 bytes per second one step takes 10 ms; a larger chunk would make the traffic burstier.
constexpr size_t kChunk = 32;  // bytes moved per paced step

// Counts the calling thread alone and leaves out time spent asleep, so two readings can be
// compared only when taken on the same thread.
double ThreadCpu() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
}  // namespace

VmLink::VmLink(const BYTE own[4], const BYTE peer[4], LineModel line) : line_(line) {
  rxEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  lintor_net_setup(this, &hooks_, rxEvent_);
  tcpip_init();
  if_set_address(0, own, peer);
  if_up(0);
}

VmLink::~VmLink() {
  vm_.Stop();
  lintor_net_setup(nullptr, nullptr, nullptr);
  CloseHandle(rxEvent_);
}

// Waits until n more bytes have left a line that is busy until *free.
// The schedule starts again only when the line was idle, so that late
// wake-ups within a burst do not slow the line down.
void VmLink::Pace(Clock::time_point* free, size_t n) {
  *free += std::chrono::nanoseconds(int64_t(double(n) * 1e9 / line_.bytesPerSecond));
  // The deadline is absolute: after waking 1 ms late from a 10 ms step, the next sleep lasts about
  // 9 ms.
  std::this_thread::sleep_until(*free);
}

BOOL VmLink::Write(const BYTE* data, DWORD count) {
  if (line_.bytesPerSecond <= 0) return vm_.Write(data, count) ? TRUE : FALSE;
  // Without this an idle spell would leave the deadline in the past, and the next burst would go
  // out unpaced until it caught up.
  txFree_ = std::max(txFree_, Clock::now());
  for (DWORD off = 0; off < count; off += kChunk) {
    size_t n = std::min<size_t>(kChunk, count - off);
    Pace(&txFree_, n);
    auto t = Clock::now();
    // On failure the earlier chunks have already gone out. The lag covers this call alone, not the
    // sleep in Pace.
    if (!vm_.Write(data + off, n)) return FALSE;
    writeLag_ += std::chrono::duration<double>(Clock::now() - t).count();
  }
  return TRUE;
}

void VmLink::Answer(const char* s) { vm_.Write(reinterpret_cast<const unsigned char*>(s), strlen(s)); }

void VmLink::OnSerial(const unsigned char* p, size_t n) {
  if (dataMode_) {
    if (line_.bytesPerSecond <= 0) {
      ppp_rx_put(p, DWORD(n));
      return;
    }
    // Bytes from the guest arrive no faster than the line carries them.
    rxFree_ = std::max(rxFree_, Clock::now());
    for (size_t off = 0; off < n; off += kChunk) {
      size_t k = std::min(kChunk, n - off);
      Pace(&rxFree_, k);
      ppp_rx_put(p + off, DWORD(k));
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '\r' && p[i] != '\n') {
      cmdLine_ += char(p[i]);
      continue;
    }
    if (cmdLine_.rfind("ATDT1501", 0) == 0) {
      // The mode is set before CONNECT is sent, so the guest's first PPP bytes reach the branch
      // above, and under the mutex, so Open's wait cannot miss the change.
      std::lock_guard<std::mutex> g(mu_);
      dataMode_ = true;
      Answer("\r\nCONNECT\r\n");
      cv_.notify_all();
      return;
    }
    if (cmdLine_.rfind("AT", 0) == 0) Answer("\r\nOK\r\n");
    cmdLine_.clear();
  }
}

bool VmLink::Open(const std::string& workDir, const std::string& script,
                  const std::map<std::string, std::vector<unsigned char>>& files, std::string* error) {
  if (!vm_.Build(workDir, script, files, error)) return false;
  if (!vm_.Start([this](const unsigned char* p, size_t n) { OnSerial(p, n); }, error)) return false;
  // The guest boots under emulation, which a busy machine slows many times
  // over: wait while QEMU runs (the test's own time-out bounds it).
  for (;;) {
    {
      // The inner block releases the mutex before Running is asked, and the one-second slices let
      // a machine that died be noticed.
      std::unique_lock<std::mutex> g(mu_);
      if (cv_.wait_for(g, std::chrono::seconds(1), [&] { return dataMode_.load(); })) break;
    }
    if (!vm_.Running()) {
      *error = "the machine ended before the guest dialled:\n" + vm_.Console();
      return false;
    }
  }
  if (!ppp_open(FALSE)) {
    *error = "PPP did not open";
    return false;
  }
  return true;
}

namespace {

void Serve(int slot, Sink& s) {
  TcpConn& t = g_tcp[slot];
  if (t.state == TCP_ESTABLISHED && !s.closing) {
    if (s.source && t.send_len == 0 && t.unacked == 0) {
      // Reaching this point with a segment counted means that nothing is outstanding, so the
      // latest one has just been acknowledged.
      if (s.segments) s.segTimes.back().second = Clock::now();
      if (s.offered < s.source->size()) {
        // At most one relay buffer (1024 bytes) at a time, as the program does.
        size_t n = std::min<size_t>(TCP_RECV_BUF, s.source->size() - s.offered);
        // The next piece waits until the last is fully acknowledged. With 1024-byte pieces, 20000
        // bytes go as 19 full ones and one of 544.
        tcp_set_send_data(slot, s.source->data() + s.offered, WORD(n));
        s.offered += n;
      } else {
        tcp_close(slot);
        s.closing = true;
      }
    }
    if (!s.source && s.expect && s.received.size() >= s.expect) {
      tcp_close(slot);
      s.closing = true;
    }
  }
  // Read before tcp_send changes it: a send while data is outstanding is not a new segment and
  // must not add a timing entry.
  bool fresh = t.unacked == 0;
  int r = tcp_send(slot);
  if (r > 0 && fresh && s.source) {
    ++s.segments;
    s.segTimes.push_back({Clock::now(), Clock::time_point{}});
  }
}

}  // namespace

void VmLink::Relay(int seconds, size_t connections, const std::function<void(WORD, Sink*)>& setup,
                   std::map<WORD, Sink>* finished) {
  std::map<int, Sink> sinks;
  double cpu0 = ThreadCpu();
  auto until = Clock::now() + std::chrono::seconds(seconds);
  // The results are keyed by port, so connections counts distinct ports, including any already in
  // the map on entry.
  while (Clock::now() < until && (connections == 0 || finished->size() < connections)) {
    int r = ip_next_pkt();
    if (!g_ppp.ip_up) break;  // the guest ended the link
    if (r & IPF_TCP) {
      int slot = -1;
      int res = tcp_recv(&slot);
      if (slot < 0) continue;
      Sink& s = sinks[slot];
      if (s.port != g_tcp[slot].local_port) {
        s = Sink{};
        s.port = g_tcp[slot].local_port;
        setup(s.port, &s);
      }
      if (res > 0) {
        s.lastRx = Clock::now();
        // The count is still 0 at the first data, so firstRx is set once while lastRx moves on.
        if (s.rxSegments++ == 0) s.firstRx = s.lastRx;
        s.received.insert(s.received.end(), g_tcp_rxbuf, g_tcp_rxbuf + res);
      }
      if (g_tcp[slot].state == TCP_CLOSED) {
        (*finished)[s.port] = std::move(s);
        tcp_release_abort(slot);
        sinks.erase(slot);
        continue;
      }
      Serve(slot, s);
    } else {
      for (auto& [slot, s] : sinks)
        if (g_tcp[slot].in_use) Serve(slot, s);
      if (!ppp_rx_has_data()) WaitForSingleObject(rxEvent_, 20);
    }
  }
  // Connections still open at the end are handed over too, with whatever they had received.
  for (auto& [slot, s] : sinks) (*finished)[s.port] = std::move(s);
  relayCpu_ = ThreadCpu() - cpu0;
}

}  // namespace vmlink
