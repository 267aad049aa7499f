// The demultiplexer's handling of the tuner's ring, on a stand-in tuner
// whose ring hands out the input: the stream check (searching for three sync
// bytes a packet apart, trimming what it holds), then a run in which the
// reader plays the held bytes and the rest of the ring through the stream
// core, reading the tuner's RF record as it goes. The first 20 bytes are the
// RF record; the next one sets the size of each ring read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pl_platform.h"
#include "shared/nx3420_ioctl.h"
#include "shared/nx_demux.h"
#include "ts_demux.h"

namespace {

struct RingTuner : PlStreamDriver {
  std::mutex m;
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0, chunk = 188;
  NxRfInfo rf{};
  HANDLE drained = CreateEvent(nullptr, TRUE, FALSE, nullptr);

  void* Open(DWORD, DWORD) override { return this; }
  void Close(void*) override {}
  BOOL IoControl(void*, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) override {
    std::lock_guard<std::mutex> g(m);
    DWORD n = 0;
    if (code == IOCTL_NX_GET_RF_INFO) {
      n = static_cast<DWORD>(std::min<size_t>(outSize, sizeof rf));
      memcpy(out, &rf, n);
    } else if (code == IOCTL_NX_TS_READ) {
      n = static_cast<DWORD>(std::min({static_cast<size_t>(outSize), chunk, size - at}));
      memcpy(out, data + at, n);
      at += n;
      if (at == size) SetEvent(drained);
    } else {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (returned) *returned = n;
    return TRUE;
  }
};

RingTuner* tuner() {
  static RingTuner* t = [] {
    if (!getenv("TERMINAL_ROOT")) {
      char templ[] = "/tmp/ts_demux_ring_fuzz_XXXXXX";
      if (mkdtemp(templ)) pl_set_root_dir(templ);
    }
    // Terminal time 1000 times faster: the check's and the reader's waits
    // pass in a moment.
    pl_clock_set_scale(1000);
    auto* r = new RingTuner;
    pl_register_driver(NX_DEVICE_NAME, r);
    return r;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RingTuner* t = tuner();
  if (size < sizeof(NxRfInfo) + 1) return 0;
  {
    std::lock_guard<std::mutex> g(t->m);
    memcpy(&t->rf, data, sizeof t->rf);
    t->chunk = 1 + static_cast<size_t>(data[sizeof t->rf]) * 97;
    t->data = data + sizeof t->rf + 1;
    t->size = size - sizeof t->rf - 1;
    t->at = 0;
    ResetEvent(t->drained);
    if (t->size == 0) SetEvent(t->drained);
  }
  INxDemux* demux = nullptr;
  if (FAILED(nxd::TsDemux::Create(IID_INxDemux, reinterpret_cast<void**>(&demux)))) return 0;
  IBaseFilter* filter = nullptr;
  demux->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  demux->CheckStream(0);
  if (filter && SUCCEEDED(filter->Run(0))) {
    WaitForSingleObject(t->drained, 2000000);  // 2 s of host time at this clock
    filter->Stop();
  }
  if (filter) filter->Release();
  demux->Release();
  return 0;
}
