// The audio renderer: volume, balance, and sound that goes nowhere.
#include "audio_renderer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "media_log.h"

namespace plm {

AudioRenderer::AudioRenderer() : Filter(CLSID_AudioRenderer) {
  Pin* in = AddPin(L"Audio Input pin (rendered)", PINDIR_INPUT);
  AM_MEDIA_TYPE audio{};
  audio.majortype = MEDIATYPE_Audio;
  // Only the major type is filled in; OnReceiveConnection likewise looks at nothing else, so any
  // sound subtype connects.
  in->SetMediaType(audio);
}

HRESULT AudioRenderer::QueryOther(REFIID iid, void** out) {
  // IDispatch is answered through IBasicAudio, which derives from it.
  if (iid == IID_IBasicAudio || iid == IID_IDispatch) return hand_out(static_cast<IBasicAudio*>(this), out);
  if (iid == IID_IPlAudioSink) return hand_out(static_cast<IPlAudioSink*>(this), out);
  return E_NOINTERFACE;
}

HRESULT AudioRenderer::OnReceiveConnection(Pin*, const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Audio ? S_OK : E_INVALIDARG;
}

HRESULT AudioRenderer::put_Volume(LONG volume) {
  // Checked before the lock, so a refused value leaves the stored one alone. In hundredths of a
  // decibel: 0 is full volume, -10000 silence.
  if (volume < -10000 || volume > 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_);
  volume_ = volume;
  return S_OK;
}

HRESULT AudioRenderer::get_Volume(LONG* volume) {
  if (!volume) return E_POINTER;
  std::lock_guard<std::mutex> g(m_);
  *volume = volume_;
  return S_OK;
}

HRESULT AudioRenderer::put_Balance(LONG balance) {
  // Negative favours the left channel, positive the right, 0 is centred.
  if (balance < -10000 || balance > 10000) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_);
  balance_ = balance;
  return S_OK;
}

HRESULT AudioRenderer::get_Balance(LONG* balance) {
  if (!balance) return E_POINTER;
  std::lock_guard<std::mutex> g(m_);
  *balance = balance_;
  return S_OK;
}

HRESULT AudioRenderer::PlayFrame(const AVFrame* frame) {
  if (!frame) return E_POINTER;
  // FilePlayer calls this from its decoder thread, while other threads may use the getters and
  // setters.
  std::lock_guard<std::mutex> g(m_);
  if (!formatLogged_) {
    // Null for a format libavutil does not know, hence the "?" below.
    const char* fmt = av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
    media_log("media: sound %d Hz, %d channel(s), %s: no sound device, not played", frame->sample_rate,
              frame->ch_layout.nb_channels, fmt ? fmt : "?");
    formatLogged_ = true;
  }
  // nb_samples counts per channel: a stereo frame of 1024 adds 1024, not 2048.
  samples_ += static_cast<uint64_t>(frame->nb_samples);
  return S_OK;
}

uint64_t AudioRenderer::SamplesPlayed() {
  std::lock_guard<std::mutex> g(m_);
  return samples_;
}

}  // namespace plm
