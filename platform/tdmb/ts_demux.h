// The T-DMB demultiplexer filter: a source filter with a video and a sound
// output pin that reads the tuner driver's TS ring by itself ("NXI1:",
// IOCTL_NX_TS_READ), demultiplexes it with libavformat's MPEG-TS reader over
// a custom I/O context, decodes with libavcodec and hands pictures and sound
// to the graph's renderers. It raises EC_NXDEMUX_EVENT for what it sees:
// sound and video ready at the first decoded frames, empty data when the
// ring stays empty, weak or good signal from the tuner's RF record, restart
// needed when bytes keep coming but nothing decodes.
//
// Threads: one reader thread, started by Run and joined by Stop and by the
// last Release. The private interface's calls are safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "media_filter.h"
#include "shared/nx_demux.h"

struct AVFrame;

namespace nxd {

class TsDemux final : public plm::Filter, public INxDemux {
 public:
  static HRESULT Create(REFIID iid, void** out);
  TsDemux();
  ~TsDemux() override;

  PLM_FILTER_UNKNOWN

  HRESULT GetVersion(DWORD* version) override;
  HRESULT CheckStream(int32_t reserved) override;
  HRESULT GetOutputMode(int32_t* mode) override;
  HRESULT SetOutputMode(int32_t mode) override;
  HRESULT SetCaptureMode(int32_t on, int32_t reserved1, int32_t reserved2) override;
  HRESULT GetStreamInfo(int32_t* streams) override;
  HRESULT Control(int32_t code, void* in, int32_t inSize, void* out, int32_t outSize) override;

  // How long the ring may stay empty before "empty data", how often the RF
  // record is read, and how many bytes may pass without a decoded frame
  // before the stream counts as broken.
  static constexpr uint64_t kEmptyMs = 2000;
  static constexpr uint64_t kSignalPollMs = 1000;
  static constexpr uint64_t kBrokenBytes = 256 * 1024;
  static constexpr uint64_t kCheckMs = 1500;

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override;
  HRESULT OnRun(FILTER_STATE from, REFERENCE_TIME start) override;
  HRESULT OnStop(FILTER_STATE from) override;

 private:
  bool OpenDevice();
  void StopReader();
  void ReaderMain();
  // Demultiplexes and decodes until the stream breaks or the reader is told
  // to quit; true when it broke.
  bool PlayStream();
  // Fills buf from the held bytes or the ring, waiting while it is empty;
  // 0 once the reader is told to quit.
  int ReadRing(uint8_t* buf, int size);
  void PollSignal();
  void Raise(int32_t sub, LONG_PTR value = 0);
  void TookPicture(AVFrame* frame);
  void TookSound(AVFrame* frame);

  std::mutex lock_;        // device_, held_, reader_
  std::mutex outputLock_;  // a picture handed on against the output mode's change
  HANDLE device_ = INVALID_HANDLE_VALUE;
  std::vector<uint8_t> held_;  // bytes the stream check read, played first
  std::thread reader_;
  std::atomic<bool> quit_{false};
  std::atomic<int32_t> mode_{2};
  std::atomic<int32_t> ready_{0};  // bit 0 sound, bit 1 video
  std::atomic<int32_t> streams_{0};
  std::atomic<bool> capture_{false}, captureRaised_{false};
  std::atomic<bool> flush_{false};
  int64_t filePos_ = 0;
  // Reader thread only.
  uint64_t lastData_ = 0, lastPoll_ = 0;
  bool emptyRaised_ = false;
  int weak_ = -1;  // -1 not yet read since the stream's start
  uint64_t bytesSinceFrame_ = 0;
  plm::ComPtr<plm::IPlVideoSink> video_;
  plm::ComPtr<plm::IPlAudioSink> audio_;
};

}  // namespace nxd
