// Fenwold, the media playback library: TFenwold plays one media file at a
// time in a window of its host. It checks the file, builds a filter graph
// for it, places the video renderer inside the host's window, plays, pauses
// and seeks, reports state and position to the host window by posted
// messages, and draws SAMI subtitles over the video.
//
// A host creates the object itself, gives it its window with
// SetVideoWindow, forwards every WM_PLAYER_GRAPHNOTIFY to OnGraphNotify and
// calls everything from its user-interface thread (the position timer is a
// timer of that window). The library starts no thread of its own. Keep one
// instance at a time: the position timer serves the most recently
// constructed one.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "caption.h"

#define FENWOLD_API __attribute__((visibility("default")))

// Messages posted to the owner window.
#define WM_PLAYER_GRAPHNOTIFY (WM_USER + 13)  // 1037: the graph has events; call OnGraphNotify
#define WM_PLAYER_POSITION (WM_USER + 14)     // 1038: wParam position ms, lParam duration ms
#define WM_PLAYER_ERROR (WM_USER + 16)        // 1040: wParam the state at the error
#define WM_PLAYER_COMPLETE (WM_USER + 150)    // 1174: wParam 5, played to the end

// The position timer of the owner window.
#define IDT_PLAYER_POSITION 102

// States (GetState).
#define FENWOLD_STOPPED 0
#define FENWOLD_PAUSED 1
#define FENWOLD_PLAYING 2
#define FENWOLD_CLOSED 4
#define FENWOLD_COMPLETE 5

// No subtitle language saved to restore at close (-1 is a language: all merged).
#define FENWOLD_NO_SAVED_LANG (-2)

// OpenMedia results besides DirectShow codes: those of the pre-check
// (media_check.h: 1, 11..16, 18), and 13 also when the graph manager cannot
// be created.
#define FENWOLD_ERR_NO_GRAPH 13

class FENWOLD_API TFenwold {
 public:
  TFenwold();
  virtual ~TFenwold();
  // Copies would share the graph, the captions and the bitmap and free them twice.
  TFenwold(const TFenwold&) = delete;
  TFenwold& operator=(const TFenwold&) = delete;

  // Sets the volume, 0..100 (stored clamped even without sound), and sends it
  // to the graph on a logarithmic scale. E_NOINTERFACE without sound.
  virtual HRESULT SetVolume(int percent);
  // Checks the file (when check), builds its graph, attaches the video to
  // the owner window, loads "<name>.smi" beside it, and plays when autoPlay.
  // 0 on success; a pre-check code; 13 without a graph manager; or the
  // DirectShow code of the step that failed.
  virtual HRESULT OpenMedia(const wchar_t* path, int autoPlay, int check);
  // Builds the graph for path; a host's subclass may build it otherwise.
  virtual HRESULT RenderFile(IGraphBuilder* graph, const wchar_t* path);

  // Stops and releases the graph. 1 when the graph was seen stopped, else 0.
  int CloseMedia();
  // Takes every queued graph event: completion pauses and reports
  // WM_PLAYER_COMPLETE, errors post WM_PLAYER_ERROR. Returns the result of
  // freeing the last completion event's parameters (0 without one).
  HRESULT OnGraphNotify();
  // Posts WM_PLAYER_POSITION (and WM_PLAYER_COMPLETE on reaching the end)
  // and brings the subtitle up to date.
  void UpdateState();
  void EnableUpdate(int on);
  static void CALLBACK RealTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
  static void CALLBACK RealMMTimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);
  void MMTimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

  DWORD GetDurationTime();
  DWORD GetPositionTime();

  IGraphBuilder* GetIFenwold() const { return m_pGraph; }
  IMediaControl* GetIMediaControl() const { return m_pMediaControl; }
  IMediaEventEx* GetIMediaEventEx() const { return m_pMediaEvent; }
  IVideoWindow* GetIVideoWindow() const { return m_pVideoWindow; }
  IBasicAudio* GetIBasicAudio() const { return m_pBasicAudio; }
  IBasicVideo* GetIBasicVideo() const { return m_pBasicVideo; }
  IMediaSeeking* GetIMediaSeeking() const { return m_pMediaSeeking; }
  BOOL IsValidMedia() const { return m_pMediaPath != nullptr; }
  BOOL IsVideo() const { return m_bIsVideo; }
  DWORD GetTimerInterval() const { return m_dwTimerInterval; }
  void SetTimerInterval(DWORD ms) { m_dwTimerInterval = ms; }
  int GetState() const { return m_nState; }
  BOOL IsPlaying() const { return m_nState == FENWOLD_PLAYING; }
  BOOL IsPaused() const { return m_nState == FENWOLD_PAUSED; }
  BOOL IsStopped() const { return m_nState == FENWOLD_STOPPED; }
  int GetVolume() const { return m_nVolume; }
  BOOL IsFullScreen() const { return m_bFullScreen; }
  const wchar_t* GetMediaFileName() const { return m_pMediaPath ? m_pMediaPath : L""; }
  BOOL IsConnectedVideoRenderer() const { return m_bRendererConnected; }
  BOOL IsEnableUpdate() const { return m_bUpdatesOn; }
  HWND GetVideoWindow() const { return m_hOwner; }
  void SetVideoWindow(HWND owner) { m_hOwner = owner; }
  const wchar_t* GetParserFilterName() const { return m_pParserFilterName; }
  void SetParserFilterName(const wchar_t* name) { m_pParserFilterName = name; }
  COLORREF GetOverlayColorKey() const { return m_crColorKey; }
  void SetOverlayColorKey(COLORREF key) { m_crColorKey = key; }

  // Playback. Play, Pause and Stop: E_NOINTERFACE without a graph. A seek
  // of a playing file leaves it paused. Rewind and Forward move from the
  // position now. After each the owner gets WM_PLAYER_POSITION with the new
  // position and the caption due there is drawn, paused or playing; Stop
  // reports 0.
  HRESULT Play();
  HRESULT Pause();
  HRESULT Stop();
  HRESULT Seek(DWORD ms);
  HRESULT Rewind(DWORD ms);
  HRESULT Forward(DWORD ms);
  void CheckSeekingCapabilities();

  // The video window. Geometry needs the video's native size: E_FAIL when
  // it cannot be read or is 0.
  HRESULT GetVideoSize(int* width, int* height);
  void GetVideoArea(RECT* area) const { *area = m_rcVideoArea; }
  HRESULT InitVideoWindow2(int multiplier, int divider);
  HRESULT SetStartPos(RECT& rect);
  HRESULT SetVideoKeepRatio(RECT* rect);
  // Full screen on: the owner window and the video cover the screen. Off:
  // the window, the video and the video area are back where they were.
  HRESULT SetFullScreen2(int full);
  HRESULT OnSize(HWND window);
  void SetStartVideoArea(const RECT& rect);
  int ConnectVideoRenderer(int connect);

  // The video codec (four characters, or "MPEG-1") and the audio codec of
  // the open graph, each written into a buffer of the given size in
  // characters (cut to fit, always terminated). E_FAIL when both are empty.
  HRESULT GetMediaCodecInfo(wchar_t* video, int videoSize, wchar_t* audio, int audioSize);
  // Shows the graph's filters and pins, and the codecs, in a message box.
  void ShowFilterGraphInfo(wchar_t* video, int videoSize, wchar_t* audio, int audioSize);

  // Subtitles.
  BOOL HasSubtitle() const { return m_bHasSubtitle; }
  BOOL IsEnableSubtitle() const { return m_bSubtitlesOn; }
  void EnableSubtitle(int on);
  int GetSubtitleLang() const { return m_nSubtitleLang; }
  // -1 merges every language; 0..3 a language with captions (another is
  // ignored). The caption due now is drawn in it at once.
  void SetSubtitleLang(int lang);
  void GetSubtitleArea(RECT* area) const { *area = m_rcSubtitleArea; }
  void SetSubtitleArea(const RECT& area) { m_rcSubtitleArea = area; }
  void SetSubtitleArea2(const RECT& area, HDC dc, HWND window);
  HFONT GetSubtitleFont() const { return m_hSubtitleFont; }
  void SetSubtitleFont(HFONT font) { m_hSubtitleFont = font; }
  COLORREF GetSubTitleColor() const { return m_crSubtitleColor; }
  void SetSubtitleColor(COLORREF color) { m_crSubtitleColor = color; }
  int GetSubtitleSyncTime() const { return m_nSubtitleSync; }
  // The caption due with the new offset is drawn at once, paused or playing.
  void SetSubtitleSyncTime(int ms);
  // Draws the caption of the current mode over the colour key, or with
  // clear only paints the area with the colour key.
  void DrawSubtitleText(int clear);

 protected:
  HRESULT MuteVolume();
  // A host may start this after Play: raises the newest instance's volume
  // in steps of 10 every 100 ms after delayMs.
  static DWORD WINAPI VolumeFadeinThread(void* delayMs);

 private:
  void ReplaceMediaPath(const wchar_t* path);
  void LoadSubtitles(const wchar_t* path);
  void UpdateSubtitle(DWORD position);
  void KillPositionTimer();
  HRESULT SetPositionsAbsolute(LONGLONG target);
  // The graph's position now, kept as the position last known.
  DWORD ReadPosition();
  // Reports the position now and redraws the caption due there.
  void FollowPosition();
  // The next caption step draws what is due, even the caption shown now.
  void ForgetCaptionShown();
  // Draws the caption due at the position now (after a caption setting changed).
  void RedrawCaptionDue();
  DWORD LimitToDuration(DWORD ms);
  HRESULT FitNativeSize(const RECT& frame, int* width, int* height, float* rx, float* ry);
  // Keeps what leaving full screen restores; 0 when it cannot be read.
  BOOL KeepWindowed();

  IGraphBuilder* m_pGraph;
  IMediaControl* m_pMediaControl;
  IMediaEventEx* m_pMediaEvent;
  IVideoWindow* m_pVideoWindow;
  IBasicAudio* m_pBasicAudio;
  IBasicVideo* m_pBasicVideo;
  IMediaSeeking* m_pMediaSeeking;
  UINT_PTR m_nTimerId;
  DWORD m_dwTimerInterval;
  BOOL m_bHasSubtitle;
  int m_nSavedLang;             // the language to restore at close; FENWOLD_NO_SAVED_LANG none
  RECT m_rcSubtitleArea;        // in the subtitle window's coordinates
  int m_nSubtitleSync;          // ms subtracted from the position for captions
  TCaptionStore* m_pCaptions;   // owned
  TCaptionInfo* m_pCurCaption;  // into the store
  TCaptionInfo* m_pMerged;      // owned, with its text
  wchar_t* m_pMediaPath;        // owned (_wcsdup / free)
  int m_nState;
  BOOL m_bIsVideo;
  BOOL m_bFullScreen;
  int m_nVolume;
  BOOL m_bSubtitlesOn;
  COLORREF m_crColorKey;
  HFONT m_hSubtitleFont;  // not owned
  COLORREF m_crSubtitleColor;
  int m_nSubtitleLang;  // -1 all languages merged, else one list
  DWORD m_dwDuration;   // cache; (DWORD)-1 not yet known
  DWORD m_dwPosition;   // cache
  const wchar_t* m_pParserFilterName;
  RECT m_rcVideoArea;
  HWND m_hOwner;
  BOOL m_bRendererConnected;
  BOOL m_bUpdatesOn;
  BOOL m_bErrorSeen;
  BOOL m_bCanSeek;
  BOOL m_bVideoSeekAllowed;
  HDC m_hSubtitleDC;  // kept; drawing takes a fresh DC
  HWND m_hSubtitleWnd;
  BOOL m_bSubtitleAtTop;
  int m_nStreamKind;  // 9 selects the capability-checked seeks
  DWORD m_dwVideoBitrate;
  int m_nOpenCount;
  HBITMAP m_hScreenBitmap;  // owned, the screen's size
  BOOL m_bWindowedKept;     // the three below hold what full screen covered
  RECT m_rcKeptWindow;      // the owner window in its parent
  RECT m_rcKeptVideo;       // the video in the owner window
  RECT m_rcKeptArea;        // the video area
};
