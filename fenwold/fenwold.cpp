// TFenwold's life: construction, opening and closing a file, the graph's
// notifications, the position updates and the timer procedures.
#include "fenwold.h"

#include <cstdlib>
#include <cwchar>

#include "media_check.h"

namespace {

// The instance the position timer serves: the newest one, cleared when it
// is destroyed so that a late tick finds nothing.
TFenwold* g_pInstance = nullptr;

// What UpdateState last reported, shared by every instance.
int g_nLastState = -1;
DWORD g_dwLastPosition = (DWORD)-1;
DWORD g_dwLastDuration = (DWORD)-1;

// Marks a duration not asked for yet. It cannot be 0, because 0 is what GetDurationTime returns
// when the graph gives no length.
const DWORD kUnknownDuration = (DWORD)-1;

// Loading the library starts the component library for its graphs.
__attribute__((constructor)) void FenwoldAttach() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
__attribute__((destructor)) void FenwoldDetach() { CoUninitialize(); }

// Takes the pointer by reference to null it after the release, so the null tests elsewhere hold
// and releasing twice does nothing.
template <class T>
void ReleaseInterface(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace

// Null once the newest instance is destroyed, even if an older one still lives.
TFenwold* FenwoldNewestInstance() { return g_pInstance; }

TFenwold::TFenwold()
    : m_pGraph(nullptr),
      m_pMediaControl(nullptr),
      m_pMediaEvent(nullptr),
      m_pVideoWindow(nullptr),
      m_pBasicAudio(nullptr),
      m_pBasicVideo(nullptr),
      m_pMediaSeeking(nullptr),
      m_nTimerId(0),
      m_dwTimerInterval(500),
      m_bHasSubtitle(0),
      m_nSavedLang(FENWOLD_NO_SAVED_LANG),
      m_rcSubtitleArea{0, 0, 0, 0},
      m_nSubtitleSync(0),
      m_pCaptions(new TCaptionStore()),
      m_pCurCaption(nullptr),
      m_pMerged(new TCaptionInfo{0, nullptr, 0}),
      m_pMediaPath(nullptr),
      m_nState(FENWOLD_CLOSED),
      m_bIsVideo(0),
      m_bFullScreen(0),
      m_nVolume(80),
      m_bSubtitlesOn(1),
      m_crColorKey(0x090909),
      m_hSubtitleFont(nullptr),
      m_crSubtitleColor(0xFFFFFF),
      m_nSubtitleLang(-1),
      m_dwDuration(kUnknownDuration),
      m_dwPosition(0),
      m_pParserFilterName(L"AVI Splitter"),
      m_rcVideoArea{0, 0, 800, 480},
      m_hOwner(nullptr),
      m_bRendererConnected(1),
      m_bUpdatesOn(1),
      m_bErrorSeen(0),
      m_bCanSeek(0),
      m_bVideoSeekAllowed(1),
      m_hSubtitleDC(nullptr),
      m_hSubtitleWnd(nullptr),
      m_bSubtitleAtTop(0),
      m_nStreamKind(0),
      m_dwVideoBitrate(0),
      m_nOpenCount(0),
      m_hScreenBitmap(nullptr),
      m_bWindowedKept(0),
      m_rcKeptWindow{0, 0, 0, 0},
      m_rcKeptVideo{0, 0, 0, 0},
      m_rcKeptArea{0, 0, 0, 0} {
  // A later instance takes over the timer ticks from an earlier one.
  g_pInstance = this;
  HDC screen = GetDC(nullptr);
  // The bitmap is made from the screen's DC so that it gets the screen's colour format. It
  // outlives that DC and is deleted in the destructor.
  m_hScreenBitmap = CreateCompatibleBitmap(screen, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  ReleaseDC(nullptr, screen);
}

TFenwold::~TFenwold() {
  // Closing comes first because it still clears the caption store and resets members that are
  // freed below.
  CloseMedia();
  if (g_pInstance == this) g_pInstance = nullptr;
  delete m_pCaptions;
  m_pCaptions = nullptr;
  // MergeCaptions allocates this text with new[], and the record does not free it by itself.
  delete[] m_pMerged->text;
  delete m_pMerged;
  m_pMerged = nullptr;
  if (m_hScreenBitmap != nullptr) DeleteObject(m_hScreenBitmap);
  m_hScreenBitmap = nullptr;
  m_bVideoSeekAllowed = 1;
  m_hOwner = nullptr;
  m_hSubtitleWnd = nullptr;
  m_dwVideoBitrate = 0;
  m_bErrorSeen = 0;
  m_nOpenCount = 0;
}

HRESULT TFenwold::RenderFile(IGraphBuilder* graph, const wchar_t* path) {
  HRESULT hr = graph->RenderFile(path, nullptr);
  // Success codes other than S_OK, such as the one for a file of which only some streams could be
  // rendered, are reported as plain success.
  return FAILED(hr) ? hr : S_OK;
}

void TFenwold::ReplaceMediaPath(const wchar_t* path) {
  // The old path is freed before the copy is made, so path must not be the member itself. A
  // non-null path also tells CloseMedia and UpdateState that there is something to work on.
  free(m_pMediaPath);
  m_pMediaPath = _wcsdup(path);
}

// "<name>.smi" beside the file. A path whose subtitle path would not fit
// MAX_PATH characters gets no subtitles; the file still plays.
void TFenwold::LoadSubtitles(const wchar_t* path) {
  wchar_t smi[MAX_PATH];
  const wchar_t* dot = std::wcsrchr(path, L'.');
  if (dot == nullptr) return;
  const size_t stem = static_cast<size_t>(dot - path);
  // ".smi" and the terminator need 5 characters, so the longest stem that fits in 260 is 255.
  if (stem + 4 >= MAX_PATH) return;
  std::wmemcpy(smi, path, stem);
  std::wcscpy(smi + stem, L".smi");
  m_bHasSubtitle = m_pCaptions->LoadSami(smi);
  // A file with a single language is shown in that language whatever was chosen. With -1 chosen
  // and only list 1 filled, the language becomes 1, and CloseMedia puts -1 back.
  if (m_bHasSubtitle && m_pCaptions->GetLanguageCount() == 1) {
    m_nSavedLang = m_nSubtitleLang;
    m_nSubtitleLang = m_pCaptions->GetFirstLanguage();
  }
}

HRESULT TFenwold::OpenMedia(const wchar_t* path, int autoPlay, int check) {
  m_bVideoSeekAllowed = 1;
  if (check) {
    int isVideo = m_bIsVideo;
    int verdict = CheckMediaFile(path, &isVideo);
    if (verdict == MEDIA_ERR_AVI_INDEX) {
      m_bVideoSeekAllowed = 0;
      return verdict;
    }
    // A refused file returns before CloseMedia is reached, so media that is already open stays
    // open.
    if (verdict != MEDIA_OK && verdict != MEDIA_OK_AC3) return verdict;
    m_bIsVideo = isVideo;
  }
  if (m_bIsVideo) Sleep(100);
  // A graph left by a failed open is closed as well as a working one.
  if (m_nOpenCount > 0 || m_pGraph != nullptr) CloseMedia();

  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_pGraph));
  if (FAILED(hr)) {
    m_pGraph = nullptr;
    MuteVolume();
    // CloseMedia returns early when both path and graph are null. Setting the path here makes it
    // run its full reset, which then frees the path again.
    ReplaceMediaPath(path);
    CloseMedia();
    return FENWOLD_ERR_NO_GRAPH;
  }
  hr = RenderFile(m_pGraph, path);
  if (FAILED(hr)) {
    MuteVolume();
    ReplaceMediaPath(path);
    CloseMedia();
    return hr;
  }
  ReplaceMediaPath(path);
  // The results are not checked: an interface the graph lacks leaves its pointer null, and later
  // code tests for that. Each pointer obtained holds a reference that CloseMedia must release.
  m_pGraph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&m_pBasicVideo));
  m_pGraph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio));
  m_pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_pVideoWindow));
  m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
  m_pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_pMediaEvent));
  m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pMediaSeeking));

  m_bIsVideo = 0;
  if (m_pVideoWindow != nullptr && m_pBasicVideo != nullptr) {
    m_bIsVideo = 1;
    LONG visible = 0;
    // The graph hands out the window interface for sound files too. Only a call on it tells them
    // apart, as it fails with E_NOINTERFACE when no video renderer is connected.
    if (m_pVideoWindow->get_Visible(&visible) == E_NOINTERFACE) m_bIsVideo = 0;
  }
  LoadSubtitles(path);

  // This and the later early returns leave the graph in place; the next open or close releases it.
  if (m_pMediaEvent == nullptr) return E_NOINTERFACE;
  m_pMediaEvent->SetNotifyFlags(0);
  // The graph posts this message to the owner window when events are waiting, and OnGraphNotify
  // then reads them.
  hr = m_pMediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hOwner), WM_PLAYER_GRAPHNOTIFY, 0);
  if (FAILED(hr)) return hr;
  // Media time counts units of 100 nanoseconds, which is why positions and durations are divided
  // by 10000 to get milliseconds.
  if (m_pMediaSeeking != nullptr) hr = m_pMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);

  if (m_bIsVideo) {
    hr = m_pVideoWindow->put_Owner(reinterpret_cast<OAHWND>(m_hOwner));
    if (FAILED(hr)) return hr;
    hr = m_pVideoWindow->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    if (FAILED(hr)) return hr;
    // Mouse and keyboard messages that reach the video window are passed on to the owner, which
    // would not see them otherwise.
    hr = m_pVideoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(m_hOwner));
    if (FAILED(hr)) return hr;
    hr = InitVideoWindow2(2, 1);
    if (FAILED(hr)) return hr;
  }
  if (autoPlay) {
    hr = Play();
  } else {
    m_nState = FENWOLD_STOPPED;
    UpdateState();
  }
  ++m_nOpenCount;
  CheckSeekingCapabilities();
  return hr;
}

int TFenwold::CloseMedia() {
  m_bVideoSeekAllowed = 1;
  // The timer stops first, because a tick asks for the position through an interface released
  // further down.
  KillPositionTimer();
  if (m_pMediaPath == nullptr && m_pGraph == nullptr) return 0;

  int stopped = 0;
  if (m_pMediaControl != nullptr) {
    m_pMediaControl->Stop();
    // State_Stopped is 0, so the start value of -1 keeps an unset state from passing as stopped.
    OAFilterState s = -1;
    // Stopping can take time: GetState waits up to 500 ms and may succeed while the change is
    // still under way. The loop therefore looks at the state itself and asks for the stop again.
    HRESULT hr = m_pMediaControl->GetState(500, &s);
    for (int attempt = 0; attempt < 3 && SUCCEEDED(hr); ++attempt) {
      if (s == State_Stopped) {
        stopped = 1;
        break;
      }
      if (m_bIsVideo) Sleep(100);
      m_pMediaControl->Stop();
      hr = m_pMediaControl->GetState(500, &s);
    }
  }
  if (m_bIsVideo && m_pVideoWindow != nullptr) {
    m_pVideoWindow->put_Visible(OAFALSE);
    // The video window must be hidden and given up by its owner before the graph is released, or
    // messages may still be sent to the owner on its behalf.
    m_pVideoWindow->put_Owner(0);
    m_pVideoWindow->put_MessageDrain(0);
  }
  // Ends the notifications, so that the owner is not told of events from a graph that is going
  // away.
  if (m_pMediaEvent != nullptr) m_pMediaEvent->SetNotifyWindow(0, 0, 0);
  ReleaseInterface(m_pMediaControl);
  ReleaseInterface(m_pMediaEvent);
  ReleaseInterface(m_pMediaSeeking);
  ReleaseInterface(m_pBasicVideo);
  ReleaseInterface(m_pBasicAudio);
  ReleaseInterface(m_pVideoWindow);
  ReleaseInterface(m_pGraph);
  if (m_bIsVideo) Sleep(150);

  m_bIsVideo = 0;
  // Makes the next file's length be asked for anew instead of keeping this one.
  m_dwDuration = kUnknownDuration;
  m_dwPosition = 0;
  m_nStreamKind = 0;
  free(m_pMediaPath);
  m_pMediaPath = nullptr;
  if (m_bHasSubtitle) DrawSubtitleText(1);
  m_bHasSubtitle = 0;
  m_pCaptions->Clear();
  // This pointed at a record Clear has just freed. If it were kept, a caption of the next file at
  // the same address would pass for the one already shown and not be drawn.
  m_pCurCaption = nullptr;
  m_dwVideoBitrate = 0;
  if (m_nSavedLang != FENWOLD_NO_SAVED_LANG) m_nSubtitleLang = m_nSavedLang;
  m_nSavedLang = FENWOLD_NO_SAVED_LANG;

  m_rcVideoArea = RECT{0, 0, 0, 0};
  m_nState = FENWOLD_CLOSED;
  UpdateState();
  return stopped;
}

HRESULT TFenwold::OnGraphNotify() {
  // The notification is posted, so it can arrive after the media has been closed.
  if (m_pMediaEvent == nullptr) return 0;
  HRESULT result = 0;
  LONG code;
  LONG_PTR p1, p2;
  // The interface may go while an event is handled (a host closing on an error).
  while (m_pMediaEvent != nullptr && SUCCEEDED(m_pMediaEvent->GetEvent(&code, &p1, &p2, 0))) {
    switch (code) {
      case EC_COMPLETE:
        Pause();
        result = m_pMediaEvent->FreeEventParams(code, p1, p2);
        // Set before UpdateState, which posts the completion message only in this state.
        m_nState = FENWOLD_COMPLETE;
        UpdateState();
        // The parameters were freed above, so the shared call after the switch must be skipped;
        // each event is freed once.
        continue;
      case EC_ERRORABORT:
      case EC_BUFFERING_DATA:
      case EC_STARVATION:
        // Only this group sets the error flag; the events of the next group are just posted to the
        // owner.
        m_bErrorSeen = 1;
        PostMessage(m_hOwner, WM_PLAYER_ERROR, m_nState, 0);
        break;
      case EC_STREAM_ERROR_STOPPED:
      case EC_STREAM_ERROR_STILLPLAYING:
      case EC_ERROR_STILLPLAYING:
      case EC_NEED_RESTART:
      case EC_END_OF_SEGMENT:
        PostMessage(m_hOwner, WM_PLAYER_ERROR, m_nState, 0);
        break;
      default:
        break;
    }
    m_pMediaEvent->FreeEventParams(code, p1, p2);
  }
  return result;
}

void TFenwold::UpdateState() {
  // After a close there is no path, so nothing more is posted to the owner.
  if (m_pMediaPath == nullptr) return;
  DWORD position = GetPositionTime();
  DWORD duration = GetDurationTime();
  m_dwPosition = position;
  m_dwDuration = duration;
  // Posted at each update, even when nothing has changed.
  PostMessage(m_hOwner, WM_PLAYER_POSITION, position, duration);
  if (m_nState != g_nLastState || position != g_dwLastPosition || duration != g_dwLastDuration) {
    g_nLastState = m_nState;
    g_dwLastPosition = position;
    g_dwLastDuration = duration;
    // Sent only when state, position or length differs from the last report, so timer ticks after
    // the end do not announce completion again and again.
    if (m_nState == FENWOLD_COMPLETE) PostMessage(m_hOwner, WM_PLAYER_COMPLETE, FENWOLD_COMPLETE, 0);
  }
  if (m_bHasSubtitle) UpdateSubtitle(position);
}

void TFenwold::EnableUpdate(int on) {
  m_bUpdatesOn = on;
  // Updates at once, so the owner need not wait for the next tick. With updates switched off, the
  // position for this comes from the graph.
  UpdateState();
}

void CALLBACK TFenwold::RealTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  // A timer callback carries no object, so the tick goes to the newest instance. The arguments are
  // not used and are passed as zeros.
  if (g_pInstance != nullptr) g_pInstance->MMTimerProc(0, 0, 0, 0, 0);
}

void CALLBACK TFenwold::RealMMTimerProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  if (g_pInstance != nullptr) g_pInstance->MMTimerProc(0, 0, 0, 0, 0);
}

void TFenwold::MMTimerProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  LONGLONG now = 0;
  // The position is refreshed even while updates are off; a graph time of 25,000,000 becomes 2500
  // ms. If the query fails, the last position stays.
  if (m_pMediaSeeking != nullptr && SUCCEEDED(m_pMediaSeeking->GetCurrentPosition(&now)))
    m_dwPosition = static_cast<DWORD>(now / 10000);
  if (m_bUpdatesOn) UpdateState();
}

DWORD TFenwold::GetDurationTime() {
  // The graph is asked once per file, and the answer is kept until CloseMedia resets it.
  if (m_dwDuration != kUnknownDuration) return m_dwDuration;
  LONGLONG d = 0;
  if (m_pMediaSeeking == nullptr || FAILED(m_pMediaSeeking->GetDuration(&d))) return 0;
  m_dwDuration = static_cast<DWORD>(d / 10000);
  return m_dwDuration;
}

DWORD TFenwold::GetPositionTime() {
  // While updates are on, the timer keeps this value fresh, so it may be up to one tick old.
  // Otherwise the graph is asked directly.
  if (m_bUpdatesOn) return m_dwPosition;
  LONGLONG now = 0;
  if (m_pMediaSeeking != nullptr && SUCCEEDED(m_pMediaSeeking->GetCurrentPosition(&now)))
    m_dwPosition = static_cast<DWORD>(now / 10000);
  return m_dwPosition;
}

void TFenwold::KillPositionTimer() {
  // Windows identifies the timer by window and id together, so m_hOwner must still be the window
  // it was set on.
  KillTimer(m_hOwner, m_nTimerId);
  m_nTimerId = 0;
}
