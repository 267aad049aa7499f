// The audio renderer filter ("Audio Renderer"): the graph's sound output.
// It keeps the volume and balance that IBasicAudio sets. The emulated
// terminal has no sound device: decoded sound is counted and dropped, and
// its format logged once.
#pragma once

#include "media_filter.h"

namespace plm {

// {79376820-07D0-11CF-A24D-0020AFD79767}
inline constexpr CLSID CLSID_AudioRenderer = {
    0x79376820, 0x07D0, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

class AudioRenderer final : public Filter, public IBasicAudio, public IPlAudioSink {
 public:
  AudioRenderer();

  PLM_FILTER_UNKNOWN
  HRESULT OnReceiveConnection(Pin* in, const AM_MEDIA_TYPE& mt) override;

  PLM_DISPATCH_METHODS

  // -10000..0; E_INVALIDARG outside, the volume unchanged.
  HRESULT put_Volume(LONG volume) override;
  HRESULT get_Volume(LONG* volume) override;
  // -10000..10000; E_INVALIDARG outside.
  HRESULT put_Balance(LONG balance) override;
  HRESULT get_Balance(LONG* balance) override;

  HRESULT PlayFrame(const AVFrame* frame) override;
  // Sample frames taken so far (tests).
  uint64_t SamplesPlayed();

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override;

 private:
  std::mutex m_;
  LONG volume_ = 0;
  LONG balance_ = 0;
  uint64_t samples_ = 0;
  bool formatLogged_ = false;
};

}  // namespace plm
