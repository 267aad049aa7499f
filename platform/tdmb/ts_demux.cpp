// The demultiplexer's object: pins, the private interface and its state.
#include "ts_demux.h"

#include <cstring>

#include "media_log.h"
#include "pl_comobj.h"
#include "pl_platform.h"
#include "shared/nx3420_ioctl.h"

namespace nxd {

namespace {

// The picture size offered before the stream tells the real one.
constexpr LONG kDefaultWidth = 320, kDefaultHeight = 240;

// The caller owns the format block, which comes from CoTaskMemAlloc, and must release it with
// FreeMediaType as the constructor does.
AM_MEDIA_TYPE video_type() {
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.formattype = FORMAT_VideoInfo;
  mt.cbFormat = sizeof(VIDEOINFOHEADER);
  auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  *vih = VIDEOINFOHEADER{};
  vih->bmiHeader.biWidth = kDefaultWidth;
  vih->bmiHeader.biHeight = kDefaultHeight;
  mt.pbFormat = reinterpret_cast<BYTE*>(vih);
  return mt;
}

// The class is known to the component library from the moment the library
// is loaded.
const bool g_registered = (pl_com_register_class(CLSID_NxTsDemux, TsDemux::Create), true);

}  // namespace

// QueryInterface takes the caller's reference and Release drops the one from creation, so a
// refused interface leaves no object behind.
HRESULT TsDemux::Create(REFIID iid, void** out) {
  auto* f = new TsDemux;
  HRESULT hr = f->QueryInterface(iid, out);
  f->Release();
  return hr;
}

TsDemux::TsDemux() : Filter(CLSID_NxTsDemux) {
  (void)g_registered;
  AM_MEDIA_TYPE v = video_type();
  AddPin(L"Video", PINDIR_OUTPUT)->SetMediaType(v);
  FreeMediaType(v);
  AM_MEDIA_TYPE a{};
  a.majortype = MEDIATYPE_Audio;
  AddPin(L"Audio", PINDIR_OUTPUT)->SetMediaType(a);
}

// The reader uses the device handle, so it must be joined before the handle closes.
TsDemux::~TsDemux() {
  StopReader();
  if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
}

HRESULT TsDemux::QueryOther(REFIID iid, void** out) {
  if (iid == IID_INxDemux) {
    *out = static_cast<INxDemux*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Takes lock_ itself, so callers must not hold it. The handle then stays open until the
// destructor, and later calls return at once.
bool TsDemux::OpenDevice() {
  std::lock_guard<std::mutex> lock(lock_);
  if (device_ != INVALID_HANDLE_VALUE) return true;
  device_ = CreateFile(NX_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  if (device_ == INVALID_HANDLE_VALUE) {
    plm::media_log("nxtsdemux: the tuner device cannot be opened (error %lu)", (unsigned long)GetLastError());
    return false;
  }
  return true;
}

HRESULT TsDemux::GetVersion(DWORD* version) {
  if (!version) return E_POINTER;
  *version = 0x00010000;
  return S_OK;
}

// Bytes read here stay in held_ on success, and ReadRing plays them before it turns to the ring,
// so the check costs the stream nothing. On failure they are dropped.
HRESULT TsDemux::CheckStream(int32_t) {
  if (!OpenDevice()) return E_FAIL;
  const uint64_t until = pl_clock_now_ms() + kCheckMs;
  std::vector<uint8_t> buf(NX_TS_UNIT_BYTES);
  for (;;) {
    DWORD n = 0;
    HANDLE device;
    {
      // Only the handle is copied under the lock; the driver call runs without it, so Control need
      // not wait for a read.
      std::lock_guard<std::mutex> lock(lock_);
      device = device_;
    }
    if (!DeviceIoControl(device, IOCTL_NX_TS_READ, nullptr, 0, buf.data(), (DWORD)buf.size(), &n, nullptr)) n = 0;
    std::lock_guard<std::mutex> lock(lock_);
    // A failed or empty read has n at 0 and adds nothing. The search covers all held bytes, so a
    // pattern split over two reads is found; it needs at least 377 bytes, for offsets 0, 188 and
    // 376.
    held_.insert(held_.end(), buf.begin(), buf.begin() + n);
    // Three sync bytes a packet apart: a transport stream.
    for (size_t i = 0; i + 2 * 188 < held_.size(); i++)
      if (held_[i] == 0x47 && held_[i + 188] == 0x47 && held_[i + 376] == 0x47) return S_OK;
    // Noise alone is not kept beyond one unit.
    if (held_.size() > 4 * (size_t)NX_TS_UNIT_BYTES) held_.erase(held_.begin(), held_.end() - NX_TS_UNIT_BYTES);
    // The time is tested after the search, so even the last read is examined.
    if (pl_clock_now_ms() >= until) {
      plm::media_log("nxtsdemux: no transport stream from the tuner (%zu bytes read)", held_.size());
      held_.clear();
      return E_FAIL;
    }
    if (n == 0) Sleep(10);
  }
}

HRESULT TsDemux::GetOutputMode(int32_t* mode) {
  if (!mode) return E_POINTER;
  *mode = mode_;
  return S_OK;
}

// Mode 2 gives picture and sound, 1 sound only, 0 neither, as TookPicture and TookSound test it.
// TookPicture checks the mode and shows its frame under outputLock_ too, so no picture can follow
// ClearPicture.
HRESULT TsDemux::SetOutputMode(int32_t mode) {
  if (mode < 0 || mode > 2) return E_INVALIDARG;
  std::lock_guard<std::mutex> output(outputLock_);
  mode_ = mode;
  if (mode < 2) {
    auto sink = DownstreamVideoSink(PinAt(0));
    if (sink) sink->ClearPicture();
  }
  return S_OK;
}

HRESULT TsDemux::SetCaptureMode(int32_t on, int32_t, int32_t) {
  capture_ = on != 0;
  // Rearms the event: the next bytes ReadRing delivers with capture on raise it once.
  captureRaised_ = false;
  return S_OK;
}

HRESULT TsDemux::GetStreamInfo(int32_t* streams) {
  if (!streams) return E_POINTER;
  *streams = streams_;
  return S_OK;
}

HRESULT TsDemux::Control(int32_t code, void* in, int32_t inSize, void* out, int32_t outSize) {
  switch (code) {
    case NXDEMUX_CTRL_EMPTY_BUFFER: {
      std::lock_guard<std::mutex> lock(lock_);
      held_.clear();
      // The stream core collects this flag through its flush callback, which also resets it.
      flush_ = true;
      return S_OK;
    }
    case NXDEMUX_CTRL_PLAYBACK_FILE_POS:
      if (!in || inSize < 8) return E_INVALIDARG;
      memcpy(&filePos_, in, 8);
      return S_OK;
    case NXDEMUX_CTRL_STREAM_READY: {
      if (!out || outSize < 4) return E_INVALIDARG;
      // Bit 0 is sound and bit 1 video, so 3 means both have decoded a frame.
      int32_t flags = ready_;
      memcpy(out, &flags, 4);
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT TsDemux::OnRun(FILTER_STATE, REFERENCE_TIME) {
  if (!OpenDevice()) return E_FAIL;
  std::lock_guard<std::mutex> lock(lock_);
  // A reader still running is kept, since assigning over a joinable std::thread ends the program.
  // The sinks below are set before the thread starts because the reader uses them without a lock.
  if (reader_.joinable()) return S_OK;
  video_ = DownstreamVideoSink(PinAt(0));
  audio_ = DownstreamAudioSink(PinAt(1));
  quit_ = false;
  reader_ = std::thread([this] { ReaderMain(); });
  return S_OK;
}

HRESULT TsDemux::OnStop(FILTER_STATE) {
  StopReader();
  return S_OK;
}

// The thread is moved out under lock_ but joined outside it, because the reader takes lock_ as
// well and would otherwise never finish. A second call finds no thread to join. ready_ is cleared
// after the join, when the reader can no longer set its bits.
void TsDemux::StopReader() {
  std::thread reader;
  {
    std::lock_guard<std::mutex> lock(lock_);
    quit_ = true;
    reader = std::move(reader_);
  }
  if (reader.joinable()) reader.join();
  ready_ = 0;
}

void TsDemux::Raise(int32_t sub, LONG_PTR value) { NotifyEvent(EC_NXDEMUX_EVENT, sub, value); }

}  // namespace nxd
