// The demultiplexer's reader thread: the TS ring into the stream core
// (ts_stream.h), frames to the renderers, and the events the player waits
// for.
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "media_log.h"
#include "pl_platform.h"
#include "shared/nx3420_ioctl.h"
#include "ts_demux.h"
#include "ts_stream.h"

namespace nxd {

void TsDemux::ReaderMain() {
  emptyRaised_ = false;
  while (!quit_) {
    // Each start of the stream (the graph's start after a tune, or the
    // next try after a break) reports the reception it finds at once,
    // good or weak, so that a weak state left by an earlier tune clears.
    lastData_ = pl_clock_now_ms();
    weak_ = -1;
    PollSignal();
    lastPoll_ = pl_clock_now_ms();
    if (!PlayStream() || quit_) break;
    plm::media_log("nxtsdemux: the stream broke; restart needed");
    Raise(NXDEMUX_EVENT_RESTART_NEEDED);
    ready_ = 0;
    // The next try starts on what the tuner sends from now on.
    std::lock_guard<std::mutex> lock(lock_);
    held_.clear();
  }
}

int TsDemux::ReadRing(uint8_t* buf, int size) {
  // Bytes that decode to nothing for this long: the reader gives up on the
  // stream (the caller reports it broken).
  while (!quit_ && bytesSinceFrame_ <= kBrokenBytes) {
    const uint64_t now = pl_clock_now_ms();
    if (now - lastPoll_ >= kSignalPollMs) {
      lastPoll_ = now;
      PollSignal();
    }
    DWORD n = 0;
    HANDLE device;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (!held_.empty()) {
        n = (DWORD)std::min(held_.size(), (size_t)size);
        memcpy(buf, held_.data(), n);
        held_.erase(held_.begin(), held_.begin() + n);
      }
      device = device_;
    }
    if (n == 0 && !DeviceIoControl(device, IOCTL_NX_TS_READ, nullptr, 0, buf, (DWORD)size, &n, nullptr)) n = 0;
    if (n > 0) {
      lastData_ = now;
      emptyRaised_ = false;
      bytesSinceFrame_ += n;
      if (capture_ && !captureRaised_.exchange(true)) Raise(NXDEMUX_EVENT_CAPTURE_READY);
      return (int)n;
    }
    if (!emptyRaised_ && now - lastData_ >= kEmptyMs) {
      emptyRaised_ = true;
      plm::media_log("nxtsdemux: no data from the tuner for %llu ms", (unsigned long long)(now - lastData_));
      Raise(NXDEMUX_EVENT_EMPTY_DATA);
    }
    Sleep(10);
  }
  return 0;
}

void TsDemux::PollSignal() {
  NxRfInfo rf{};
  DWORD n = 0;
  if (!DeviceIoControl(device_, IOCTL_NX_GET_RF_INFO, nullptr, 0, &rf, sizeof rf, &n, nullptr)) return;
  // Weak: an SNR below the floor at which the picture holds, or no chip.
  // The first reading after a start is reported whatever it is; later
  // ones when the state changes.
  int weak = (rf.snr < 7 || rf.cer == NX_CER_COMM_ERROR) ? 1 : 0;
  if (weak == weak_) return;
  weak_ = weak;
  Raise(NXDEMUX_EVENT_SIGNAL, weak);
}

void TsDemux::TookPicture(AVFrame* frame) {
  bytesSinceFrame_ = 0;
  const bool first = !(ready_.fetch_or(2) & 2);
  if (first && video_) video_->SetNativeSize(frame->width, frame->height);
  {
    // Under the output lock: a picture never lands after video was turned off.
    std::lock_guard<std::mutex> output(outputLock_);
    if (mode_ == 2 && video_) video_->ShowFrame(frame);
  }
  // Ready once the first picture is on the screen.
  if (first) Raise(NXDEMUX_EVENT_VIDEO_READY);
}

void TsDemux::TookSound(AVFrame* frame) {
  bytesSinceFrame_ = 0;
  if (!(ready_.fetch_or(1) & 1)) Raise(NXDEMUX_EVENT_AUDIO_READY);
  if (mode_ >= 1 && audio_) audio_->PlayFrame(frame);
}

bool TsDemux::PlayStream() {
  bytesSinceFrame_ = 0;
  TsStreamCallbacks cb;
  cb.read = [this](uint8_t* buf, int size) { return ReadRing(buf, size); };
  cb.stop = [this] { return quit_.load(); };
  cb.flush = [this] { return flush_.exchange(false); };
  cb.opened = [this](int streams) { streams_ = streams; };
  cb.picture = [this](AVFrame* f) { TookPicture(f); };
  cb.sound = [this](AVFrame* f) { TookSound(f); };
  ts_stream_play(cb);
  // The stream ends only when the reader is told to quit or gives up on it.
  return !quit_;
}

}  // namespace nxd
