// The demultiplexer's reader thread: the TS ring through a custom I/O
// context into libavformat's MPEG-TS reader, packets to libavcodec, frames to
// the renderers, and the events the player waits for.
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media_decoder.h"
#include "media_log.h"
#include "pl_platform.h"
#include "shared/nx3420_ioctl.h"
#include "ts_demux.h"

namespace nxd {

struct ReaderIo {
  static int Read(void* opaque, uint8_t* buf, int size) {
    int n = static_cast<TsDemux*>(opaque)->ReadRing(buf, size);
    return n > 0 ? n : AVERROR_EOF;
  }
};

void TsDemux::ReaderMain() {
  lastData_ = lastPoll_ = pl_clock_now_ms();
  emptyRaised_ = false;
  weak_ = -1;
  while (!quit_) {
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
  int weak = (rf.snr < 7 || rf.cer == NX_CER_COMM_ERROR) ? 1 : 0;
  if (weak == weak_ || (weak_ < 0 && !weak)) {
    weak_ = weak;
    return;
  }
  weak_ = weak;
  Raise(NXDEMUX_EVENT_SIGNAL, weak);
}

void TsDemux::TookPicture(AVFrame* frame) {
  bytesSinceFrame_ = 0;
  const bool first = !(ready_.fetch_or(2) & 2);
  if (first && video_) video_->SetNativeSize(frame->width, frame->height);
  if (mode_ == 2 && video_) video_->ShowFrame(frame);
  // Ready once the first picture is on the screen.
  if (first) Raise(NXDEMUX_EVENT_VIDEO_READY);
}

void TsDemux::TookSound(AVFrame* frame) {
  bytesSinceFrame_ = 0;
  if (!(ready_.fetch_or(1) & 1)) Raise(NXDEMUX_EVENT_AUDIO_READY);
  if (mode_ >= 1 && audio_) audio_->PlayFrame(frame);
}

bool TsDemux::PlayStream() {
  constexpr int kIoSize = 16 * 1024;
  auto* ioBuf = static_cast<uint8_t*>(av_malloc(kIoSize));
  AVIOContext* io = avio_alloc_context(ioBuf, kIoSize, 0, this, ReaderIo::Read, nullptr, nullptr);
  AVFormatContext* fmt = avformat_alloc_context();
  if (!io || !fmt) {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    avformat_free_context(fmt);
    return false;
  }
  fmt->pb = io;
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  fmt->probesize = 32 * 1024;
  // A short look (microseconds) without a frame-rate estimate: the first
  // picture need not wait for more of the stream than its first frames.
  fmt->max_analyze_duration = 100000;
  fmt->fps_probe_size = 0;
  bytesSinceFrame_ = 0;
  bool broke = false;
  if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr) < 0) {
    fmt = nullptr;  // freed by the failed open
    broke = !quit_;
  } else {
    if (avformat_find_stream_info(fmt, nullptr) < 0) plm::media_log("nxtsdemux: the stream's tables are incomplete");
    int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    plm::Decoder vdec, adec;
    if (v >= 0) vdec.Open(fmt->streams[v]->codecpar, fmt->streams[v]->time_base);
    if (a >= 0) adec.Open(fmt->streams[a]->codecpar, fmt->streams[a]->time_base);
    streams_ = (adec.IsOpen() ? 1 : 0) | (vdec.IsOpen() ? 2 : 0);
    AVPacket* pkt = av_packet_alloc();
    while (!quit_) {
      if (flush_.exchange(false)) {
        vdec.Flush();
        adec.Flush();
      }
      if (av_read_frame(fmt, pkt) < 0) {
        broke = !quit_;
        break;
      }
      if (pkt->stream_index == v && vdec.IsOpen())
        vdec.Decode(pkt, [this](AVFrame* f) { TookPicture(f); });
      else if (pkt->stream_index == a && adec.IsOpen())
        adec.Decode(pkt, [this](AVFrame* f) { TookSound(f); });
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }
  if (io) av_freep(&io->buffer);
  avio_context_free(&io);
  return broke;
}

}  // namespace nxd
