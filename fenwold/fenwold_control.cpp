// TFenwold's playback control: play, pause, stop, absolute and relative
// seeks, and the volume. Times are milliseconds here and 100-nanosecond
// units towards the graph.
#include <cmath>

#include "caption_select.h"
#include "fenwold.h"

namespace {

const LONGLONG kUnitsPerMs = 10000;
const int kStreamKindChecked = 9;  // the stream kind whose seeks ask the graph first

}  // namespace

// The instance the position timer serves (fenwold.cpp).
TFenwold* FenwoldNewestInstance();

// Leaves m_nVolume as it is, so SetVolume(m_nVolume) can bring the sound back later.
HRESULT TFenwold::MuteVolume() {
  if (m_pBasicAudio == nullptr) return E_NOINTERFACE;
  return m_pBasicAudio->put_Volume(-10000);
}

// The volume law: hundredths of a decibel from a percentage, 0 giving
// silence (-10000) and 100 full volume (0).
HRESULT TFenwold::SetVolume(int percent) {
  m_nVolume = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  if (m_pBasicAudio == nullptr) return E_NOINTERFACE;
  float f = static_cast<float>(percent * 0.01);
  if (f < 0.0f) f = 0.0f;
  if (f > 1.0f) f = 1.0f;
  // 50 percent gives 1000 * log10(0.5), about -301. The 1e-10 term keeps the logarithm finite at
  // 0, where it yields -10.
  long level = static_cast<long>(1000.0 * std::log10(1e-10 + (1.0 - 1e-10) * static_cast<double>(f)));
  return m_pBasicAudio->put_Volume(level);
}

// The pointer argument carries the delay itself as a number; it is never dereferenced.
DWORD WINAPI TFenwold::VolumeFadeinThread(void* delayMs) {
  TFenwold* self = FenwoldNewestInstance();
  if (self == nullptr) return 0;
  // Kept in a local because every SetVolume step below overwrites m_nVolume.
  const int v = self->m_nVolume;
  Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(delayMs)));
  const int n = v / 10;
  // A volume of 50 gives n = 5 and the steps 10, 20, 30, then 50. Below 30 there are no steps,
  // just the final volume.
  if (n > 2) {
    for (int step = 1; step <= n - 2; ++step) {
      self->SetVolume(10 * step);
      Sleep(100);
    }
  }
  self->SetVolume(v);
  return 0;
}

HRESULT TFenwold::Play() {
  if (m_nState == FENWOLD_PLAYING) return 0;
  if (m_pGraph == nullptr || m_pMediaControl == nullptr) return E_NOINTERFACE;
  // Silent while the graph starts; SetVolume at the end restores the stored volume.
  MuteVolume();
  HRESULT hr = m_pMediaControl->Run();
  if (FAILED(hr)) return hr;
  // Set before FollowPosition, which would turn a FENWOLD_COMPLETE state into paused.
  m_nState = FENWOLD_PLAYING;
  if (m_bUpdatesOn) {
    FollowPosition();
    KillTimer(m_hOwner, m_nTimerId);
    m_nTimerId = SetTimer(m_hOwner, IDT_PLAYER_POSITION, m_dwTimerInterval, RealTimerProc);
  }
  SetVolume(m_nVolume);
  return hr;
}

HRESULT TFenwold::Pause() {
  // Does nothing unless playing, so the seeks can call it in any state.
  if (m_nState != FENWOLD_PLAYING) return 0;
  if (m_pGraph == nullptr || m_pMediaControl == nullptr) return E_NOINTERFACE;
  KillPositionTimer();
  HRESULT hr = m_pMediaControl->Pause();
  if (SUCCEEDED(hr)) {
    m_nState = FENWOLD_PAUSED;
    FollowPosition();
  }
  return hr;
}

HRESULT TFenwold::Stop() {
  if (m_pGraph == nullptr || m_pMediaControl == nullptr) return E_NOINTERFACE;
  MuteVolume();
  KillPositionTimer();
  m_pMediaControl->Stop();
  // Set before Seek so that the Pause inside it returns at once and FollowPosition finds no
  // completed state to turn into paused.
  m_nState = FENWOLD_STOPPED;
  HRESULT hr = Seek(0);
  m_nState = FENWOLD_STOPPED;
  // Seek returns early when seeking is missing or fails, so the report to the owner is made here
  // as well.
  FollowPosition();
  return hr;
}

// Either direction is enough. A missing interface or a failed query counts as not seekable.
void TFenwold::CheckSeekingCapabilities() {
  DWORD caps = 0;
  m_bCanSeek = m_pMediaSeeking != nullptr && SUCCEEDED(m_pMediaSeeking->GetCapabilities(&caps)) &&
               (caps & (AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards)) != 0;
}

// Takes 100-nanosecond units and leaves the stop position alone. Callers check m_pMediaSeeking
// first.
HRESULT TFenwold::SetPositionsAbsolute(LONGLONG target) {
  return m_pMediaSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

// If the graph cannot tell, the last known position is returned.
DWORD TFenwold::ReadPosition() {
  LONGLONG now = 0;
  if (m_pMediaSeeking != nullptr && SUCCEEDED(m_pMediaSeeking->GetCurrentPosition(&now)))
    m_dwPosition = static_cast<DWORD>(now / 10000);
  return m_dwPosition;
}

// After a control the owner learns the new position at once, paused or
// playing, and the caption due there is drawn afresh: the one shown before
// may have been cleared, or belong to another time. A file played to its
// end and moved is no longer complete: it is paused where it was moved to.
void TFenwold::FollowPosition() {
  if (m_nState == FENWOLD_COMPLETE) m_nState = FENWOLD_PAUSED;
  ReadPosition();
  ForgetCaptionShown();
  UpdateState();
}

void TFenwold::ForgetCaptionShown() {
  // The caption belongs to the store, so only the pointer is dropped.
  m_pCurCaption = nullptr;
  ForgetMergedCaption();
}

// Seek limits a target with this, Rewind and Forward a distance: in a 60000 ms file, 90000 becomes
// 60000.
DWORD TFenwold::LimitToDuration(DWORD ms) {
  DWORD duration = GetDurationTime();
  return ms < duration ? ms : duration;
}

// Each kind of stream has its own order: a checked stream or a song moves first and pauses
// afterwards, a video pauses first. A video that may not seek stays where it is, but its position
// is still reported and the result is 0.
HRESULT TFenwold::Seek(DWORD ms) {
  if (m_pMediaSeeking == nullptr) return E_NOINTERFACE;
  ms = LimitToDuration(ms);
  const LONGLONG target = static_cast<LONGLONG>(ms) * kUnitsPerMs;
  if (m_nStreamKind == kStreamKindChecked) {
    CheckSeekingCapabilities();
    DWORD caps = AM_SEEKING_CanSeekBackwards;
    if (m_pMediaSeeking->CheckCapabilities(&caps) == S_OK && m_bCanSeek) {
      SetPositionsAbsolute(target);
      Sleep(150);
      Pause();
    }
  } else if (m_bIsVideo) {
    if (m_bVideoSeekAllowed) {
      Pause();
      // Stricter than FAILED: S_FALSE, meaning no position change, also counts as a failure here.
      if (SetPositionsAbsolute(target) != S_OK) return E_FAIL;
      Sleep(100);
    }
  } else {
    Sleep(50);
    HRESULT hr = SetPositionsAbsolute(target);
    if (FAILED(hr)) return hr;
    Sleep(50);
    Pause();
  }
  // Done before FollowPosition, whose UpdateState looks up the caption due.
  if (ms == 0) m_pCaptions->ResetCursors();
  FollowPosition();
  SetVolume(m_nVolume);
  return 0;
}

HRESULT TFenwold::Rewind(DWORD ms) {
  if (m_pMediaSeeking == nullptr) return E_NOINTERFACE;
  ms = LimitToDuration(ms);
  const DWORD position = ReadPosition();
  // The comparison keeps the unsigned subtraction from wrapping: at 5000 ms, going back 8000 gives
  // 0 and going back 2000 gives 3000 ms, or 30000000 units.
  const LONGLONG target = ms > position ? 0 : static_cast<LONGLONG>(position - ms) * kUnitsPerMs;
  if (m_nStreamKind == kStreamKindChecked) {
    DWORD caps = AM_SEEKING_CanSeekBackwards;
    // CheckCapabilities returns S_FALSE when only some of the requested abilities exist, hence the
    // test for S_OK.
    if (m_pMediaSeeking->CheckCapabilities(&caps) == S_OK) {
      Pause();
      SetPositionsAbsolute(target);
      Sleep(150);
    }
  } else if (!m_bIsVideo || m_bVideoSeekAllowed) {
    Pause();
    HRESULT hr = SetPositionsAbsolute(target);
    if (FAILED(hr)) return hr;
    if (m_bIsVideo) Sleep(100);
  }
  if (ms == 0 && m_bHasSubtitle) m_pCaptions->ResetCursors();
  FollowPosition();
  return 0;
}

HRESULT TFenwold::Forward(DWORD ms) {
  if (m_pMediaSeeking == nullptr) return E_NOINTERFACE;
  ms = LimitToDuration(ms);
  // The position is widened before the addition, so two large DWORD values cannot wrap.
  const LONGLONG target = (static_cast<LONGLONG>(ReadPosition()) + ms) * kUnitsPerMs;
  HRESULT hr = 0;
  if (m_nStreamKind == kStreamKindChecked) {
    DWORD caps = AM_SEEKING_CanSeekForwards;
    // Unlike Rewind, the result of this check or of the move is what the caller gets, though the
    // position is reported either way.
    hr = m_pMediaSeeking->CheckCapabilities(&caps);
    if (hr == S_OK) {
      Pause();
      hr = SetPositionsAbsolute(target);
      Sleep(150);
    }
  } else if (!m_bIsVideo || m_bVideoSeekAllowed) {
    Pause();
    hr = SetPositionsAbsolute(target);
    if (FAILED(hr)) return hr;
    if (m_bIsVideo) Sleep(100);
  }
  if (ms == 0 && m_bHasSubtitle) m_pCaptions->ResetCursors();
  FollowPosition();
  SetVolume(m_nVolume);
  return hr;
}
