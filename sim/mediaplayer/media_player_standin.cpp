// A stand-in for the terminal's outside media player: a small host of the
// media libraries through their exports, plainly labelled as a stand-in.
// It opens the browser (Ambrel) over itself for films, and for pictures,
// songs or films by the buttons of its title row, each listing only the
// files it can open; a chosen picture is shown with the image library
// (Tarrow) and the pictures of its folder are stepped through with its
// slide; a chosen song shows its tags and album picture (Sulmet); a film or
// song is played with the playback library (Fenwold): a film in a child
// window painted with the overlay key colour, where the picture shows
// through, with its captions over it; a song with its position. Under a
// film or song the transport bar drives the playback (transport_bar.h); in
// full screen a tap on the film leaves it. Every step is written to
// "<root>/run/standins/Player.log". For tests, a WM_COPYDATA record with
// dwData kOpenFileRecord and a CE path (UTF-16) opens that file as if it
// had been chosen in the browser.
#include <windows.h>
#include <sys/stat.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

#include "ambrel.h"
#include "fenwold.h"
#include "pl_platform.h"
#include "shared/messages.h"
#include "shared/window_names.h"
#include "sulmet.h"
#include "tarrow.h"
#include "term_draw.h"
#include "term_text.h"
#include "transport_bar.h"

namespace {

constexpr RECT kContent{80, 70, 720, 430};  // where a picture is shown, fitted
// Browsing by kind: each lists only the files of its kind.
constexpr RECT kBrowsePictures{410, 8, 530, 58};
constexpr RECT kBrowseSongs{540, 8, 660, 58};
constexpr RECT kBrowseFilms{670, 8, 790, 58};
constexpr int kCaptionRows = 70;  // the bottom of the film's window
constexpr RECT kPrev{20, 430, 200, 476};
constexpr RECT kRotate{310, 430, 490, 476};
constexpr RECT kNext{600, 430, 780, 476};
constexpr RECT kPosition{80, 380, 720, 420};  // a song's position

constexpr ULONG_PTR kOpenFileRecord = 0x4F50;  // "OP"

enum MediaKind { MEDIA_NONE, MEDIA_PICTURE, MEDIA_SONG, MEDIA_FILM, MEDIA_OTHER };

FILE* g_log = nullptr;
HWND g_video = nullptr;  // the film's window, a child of the player's

void Log(const char* fmt, const std::wstring& text) {
  if (!g_log) return;
  std::fprintf(g_log, fmt, term::to_utf8(text).c_str());
  std::fputc('\n', g_log);
}

// "<what> <ms> ms", a control's result.
void LogAt(const char* what, DWORD ms) {
  if (g_log) std::fprintf(g_log, "%s %u ms\n", what, static_cast<unsigned>(ms));
}

MediaKind KindOf(const std::wstring& path) {
  size_t dot = path.rfind(L'.');
  std::wstring ext = dot == std::wstring::npos ? L"" : path.substr(dot + 1);
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  for (const wchar_t* e : {L"bmp", L"jpg", L"jpeg", L"gif", L"png"})
    if (ext == e) return MEDIA_PICTURE;
  for (const wchar_t* e : {L"mp3", L"ogg", L"wav", L"wma"})
    if (ext == e) return MEDIA_SONG;
  for (const wchar_t* e : {L"wmv", L"avi", L"asf", L"mpg", L"mpeg"})
    if (ext == e) return MEDIA_FILM;
  return MEDIA_OTHER;
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

class PlayerStandIn {
 public:
  explicit PlayerStandIn(HWND hwnd) : m_hWnd(hwnd), m_Song(1, 200, 200), m_hCaptionFont(CaptionFont()) {
    m_Player.SetSubtitleFont(m_hCaptionFont);
  }
  ~PlayerStandIn() {
    ClearList();
    if (m_hCaptionFont) DeleteObject(m_hCaptionFont);
  }

  // Opens the browser over the player listing the files of one kind
  // (BROWSER_TYPE_...): at the current file's folder when it is of that
  // kind, else at the media roots.
  void Browse(int type) {
    const bool sameKind = (type == BROWSER_TYPE_IMAGE && m_Kind == MEDIA_PICTURE) ||
                          (type == BROWSER_TYPE_AUDIO && m_Kind == MEDIA_SONG) ||
                          (type == BROWSER_TYPE_VIDEO && m_Kind == MEDIA_FILM);
    const wchar_t* current = sameKind && !m_Current.empty() ? m_Current.c_str() : nullptr;
    if (OpenFileBrowser(m_hWnd, type, current, &m_List)) {
      m_bBrowsing = true;
      Log("browser opened at %s", current ? current : L"the media roots");
    } else {
      Log("browser could not be opened%s", L"");
    }
  }

  // The browser has closed, with or without a choice.
  void BrowserClosed() { m_bBrowsing = false; }

  // The player was brought to the front (by the Launcher's MEDIA entry)
  // while its browser is open: the browser stays over it.
  void OnActivated() {
    if (!m_bBrowsing) return;
    if (HWND browser = FindWindow(L"AMBREL", nullptr)) SetForegroundWindow(browser);
  }

  // A file named by a test, opened as a chosen one.
  void OpenFile(const std::wstring& path) {
    Log("asked to open %s", path);
    Show(path, SLIDE_FRESH);
  }

  void OnFileChosen(int index) {
    void* pos = m_List.GetHeadPosition();
    for (int i = 0; pos && i < index; ++i) m_List.GetNext(pos);
    if (!pos) return;
    Show(m_List.GetAt(pos), SLIDE_FRESH);
  }

  void OnTap(int x, int y) {
    if (Inside(kBrowsePictures, x, y)) {
      Browse(BROWSER_TYPE_IMAGE);
    } else if (Inside(kBrowseSongs, x, y)) {
      Browse(BROWSER_TYPE_AUDIO);
    } else if (Inside(kBrowseFilms, x, y)) {
      Browse(BROWSER_TYPE_VIDEO);
    } else if (HasTransport()) {
      DWORD seekMs = 0;
      const TransportAction action = TransportHit(x, y, m_Kind == MEDIA_FILM, Duration(), &seekMs);
      Transport(action, seekMs);
    } else if (m_Kind == MEDIA_PICTURE && (Inside(kPrev, x, y) || Inside(kNext, x, y))) {
      StepPicture(Inside(kNext, x, y) ? 1 : -1);
    } else if (m_Kind == MEDIA_PICTURE && Inside(kRotate, x, y) && m_Picture.RotateRight()) {
      Log("picture turned a quarter to the right: %s", m_Current);
      InvalidateRect(m_hWnd, nullptr, FALSE);
    }
  }

  // Paints the player but not over the film's window: a child draws into
  // its part of the player's surface, so the player's paint would cover
  // the film (all of it in full screen).
  void PaintAroundFilm(HDC dc) {
    if (!IsWindowVisible(g_video)) {
      Paint(dc);
      return;
    }
    RECT film{};
    GetWindowRect(g_video, &film);
    POINT corners[2] = {{film.left, film.top}, {film.right, film.bottom}};
    ScreenToClient(m_hWnd, &corners[0]);
    ScreenToClient(m_hWnd, &corners[1]);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 800, 480);
    HGDIOBJ old = SelectObject(mem, bmp);
    Paint(mem);
    const LONG l = corners[0].x, t = corners[0].y, r = corners[1].x, b = corners[1].y;
    const RECT around[] = {{0, 0, 800, t}, {0, b, 800, 480}, {0, t, l, b}, {r, t, 800, b}};
    for (const RECT& a : around)
      if (a.right > a.left && a.bottom > a.top)
        BitBlt(dc, a.left, a.top, a.right - a.left, a.bottom - a.top, mem, a.left, a.top, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
  }

  void Paint(HDC dc) {
    RECT all{0, 0, 800, 480};
    Fill(dc, all, RGB(28, 30, 38));
    term::draw_label(dc, L"MEDIA PLAYER (stand-in)", RECT{16, 8, 400, 58}, 24, RGB(255, 255, 255), DT_LEFT);
    Button(dc, kBrowsePictures, L"PICTURES");
    Button(dc, kBrowseSongs, L"SONGS");
    Button(dc, kBrowseFilms, L"FILMS");
    if (HasTransport()) TransportDraw(dc, TransportNow());
    switch (m_Kind) {
      case MEDIA_PICTURE:
        DrawPicture(dc);
        Button(dc, kPrev, L"◀ PREV");
        Button(dc, kRotate, L"ROTATE");
        Button(dc, kNext, L"NEXT ▶");
        break;
      case MEDIA_SONG:
        DrawSong(dc);
        break;
      case MEDIA_FILM:
      case MEDIA_OTHER:
        term::draw_label(dc, std::wstring(L"Chosen: ") + FileName(m_Current), kContent, 22, RGB(230, 230, 230),
                         DT_CENTER);
        if (m_Kind == MEDIA_OTHER)
          term::draw_label(dc, L"(not a media file)", RECT{80, 280, 720, 330}, 16, RGB(170, 170, 170), DT_CENTER);
        break;
      case MEDIA_NONE:
        term::draw_label(dc, L"Choose a file with BROWSE", kContent, 22, RGB(200, 200, 200), DT_CENTER);
        break;
    }
  }

 private:
  enum SlideMode { SLIDE_FRESH, SLIDE_FROM_RIGHT };

  static std::wstring FileName(const std::wstring& path) {
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
  }
  // The captions' font: the terminal's face, large enough to read in a
  // moving car; drawn without antialiasing, whose edge shades would stand
  // out against the overlay key colour around the text.
  static HFONT CaptionFont() {
    LOGFONT lf{};
    lf.lfHeight = 26;
    lf.lfWeight = FW_BOLD;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    std::wcscpy(lf.lfFaceName, L"NanumGothic");
    return CreateFontIndirect(&lf);
  }
  static void Fill(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  static void Button(HDC dc, const RECT& r, const wchar_t* label) {
    Fill(dc, r, RGB(55, 71, 79));
    term::draw_label(dc, label, r, 18, RGB(255, 255, 255), DT_CENTER);
  }

  static std::wstring Clock(DWORD ms) {
    wchar_t text[16];
    swprintf(text, 16, L"%u:%02u", static_cast<unsigned>(ms / 60000), static_cast<unsigned>(ms / 1000 % 60));
    return text;
  }

  void DrawPicture(HDC dc) {
    int w = static_cast<int>(m_Picture.Width()), h = static_cast<int>(m_Picture.Height());
    m_Picture.Draw(dc, (kContent.left + kContent.right - w) / 2, (kContent.top + kContent.bottom - h) / 2);
  }

  void DrawSong(HDC dc) {
    SulmetItem* item = m_Song.GetItem(ITEM_CENTER);
    int size = item->GetAlbumImageWidth();
    if (size > 0) item->DrawAlbumImage(dc, kContent.left, kContent.top + 40);
    const struct {
      const wchar_t* label;
      const wchar_t* value;
    } rows[] = {{L"Title", item->GetTitle()}, {L"Artist", item->GetArtist()}, {L"Album", item->GetAlbum()},
                {L"Year", item->GetYear()},   {L"Genre", item->GetGenre()},   {L"Track", item->GetTrack()}};
    int y = kContent.top + 40;
    for (const auto& r : rows) {
      term::draw_label(dc, std::wstring(r.label) + L": " + r.value,
                       RECT{kContent.left + 230, y, kContent.right, y + 36}, 20, RGB(235, 235, 235), DT_LEFT);
      y += 40;
    }
    Fill(dc, kPosition, RGB(28, 30, 38));
    term::draw_label(dc, Clock(m_Position) + L" / " + Clock(m_Duration), kPosition, 18, RGB(200, 200, 200), DT_CENTER);
  }

  // Plays a chosen film or song with the playback library. The film's
  // window covers the content area; its captions stand on its bottom.
  void HandToPlayer(const std::wstring& path, MediaKind kind) {
    m_Position = m_Duration = 0;
    m_Player.SetVideoWindow(g_video);
    HRESULT hr = m_Player.OpenMedia(path.c_str(), 1, 1);
    if (hr != 0) {
      ShowWindow(g_video, SW_HIDE);
      char code[32];
      std::snprintf(code, sizeof code, "%ld", static_cast<long>(hr));
      Log((std::string("could not be played (") + code + "): %s").c_str(), path);
      return;
    }
    if (kind == MEDIA_FILM && m_Player.IsVideo()) {
      RECT frame = kContent;
      m_Player.SetVideoKeepRatio(&frame);
      ShowWindow(g_video, SW_SHOW);
      RECT film;
      GetClientRect(g_video, &film);
      PlaceCaptions();
      Log(m_Player.HasSubtitle() ? "film playing with captions: %s" : "film playing: %s", path);
    } else {
      ShowWindow(g_video, SW_HIDE);
      Log("song playing: %s", path);
    }
  }

 public:
  // The playback library's messages to the film's window.
  void OnGraphNotify() { m_Player.OnGraphNotify(); }
  void OnPosition(DWORD position, DWORD duration) {
    m_Position = position;
    m_Duration = duration;
    if (m_Kind == MEDIA_SONG) InvalidateRect(m_hWnd, &kPosition, FALSE);
    RepaintBar();
  }
  void OnComplete() {
    Log("played to the end: %s", m_Current);
    RepaintBar();
  }
  COLORREF OverlayKey() const { return m_Player.GetOverlayColorKey(); }
  // The film's window was painted over with the key colour: its caption
  // is drawn again.
  void OnFilmPainted() { m_Player.DrawSubtitleText(0); }
  // A tap on the film: in full screen it leaves full screen.
  void OnFilmTap() {
    if (m_Player.IsFullScreen()) Transport(TRANSPORT_FULL_SCREEN, 0);
  }

 private:
  bool HasTransport() const { return (m_Kind == MEDIA_FILM || m_Kind == MEDIA_SONG) && m_Player.IsValidMedia(); }
  DWORD Duration() { return m_Duration != 0 ? m_Duration : m_Player.GetDurationTime(); }
  TransportState TransportNow() {
    return TransportState{
        m_Player.IsPlaying() != 0, m_Position, Duration(), m_Kind == MEDIA_FILM, m_Player.IsEnableSubtitle() != 0,
        m_Player.GetSubtitleLang()};
  }
  void RepaintBar() {
    RECT bar = TransportBarRect();
    InvalidateRect(m_hWnd, &bar, FALSE);
  }
  // The captions stand on the bottom rows of the film's window, wherever
  // it is now.
  void PlaceCaptions() {
    RECT film;
    GetClientRect(g_video, &film);
    m_Player.SetSubtitleArea2(RECT{0, film.bottom - kCaptionRows, film.right, film.bottom}, nullptr, g_video);
    InvalidateRect(g_video, nullptr, FALSE);  // its paint draws the caption again
    m_Player.DrawSubtitleText(0);
  }
  // The next caption language with captions after the one shown: all
  // merged (-1), then each language the file has.
  void NextLanguage() {
    const int from = m_Player.GetSubtitleLang();
    for (int step = 1; step <= 5; ++step) {
      m_Player.SetSubtitleLang((from + 1 + step) % 5 - 1);
      if (m_Player.GetSubtitleLang() != from) return;
    }
  }
  void Transport(TransportAction action, DWORD seekMs) {
    switch (action) {
      case TRANSPORT_SEEK:
        m_Player.Seek(seekMs);
        LogAt("sought by the bar to", m_Player.GetPositionTime());
        break;
      case TRANSPORT_PLAY_PAUSE:
        if (m_Player.IsPlaying()) {
          m_Player.Pause();
          LogAt("paused at", m_Player.GetPositionTime());
        } else {
          m_Player.Play();
          LogAt("playing from", m_Player.GetPositionTime());
        }
        break;
      case TRANSPORT_STOP:
        m_Player.Stop();
        LogAt("stopped at", m_Player.GetPositionTime());
        break;
      case TRANSPORT_REWIND:
        m_Player.Rewind(kTransportStepMs);
        LogAt("rewound to", m_Player.GetPositionTime());
        break;
      case TRANSPORT_FORWARD:
        m_Player.Forward(kTransportStepMs);
        LogAt("forwarded to", m_Player.GetPositionTime());
        break;
      case TRANSPORT_FULL_SCREEN: {
        const bool full = !m_Player.IsFullScreen();
        m_Player.SetFullScreen2(full ? 1 : 0);
        PlaceCaptions();
        if (g_log) std::fprintf(g_log, "full screen %s\n", full ? "on" : "off");
        InvalidateRect(m_hWnd, nullptr, FALSE);
        break;
      }
      case TRANSPORT_CAPTIONS:
        m_Player.EnableSubtitle(m_Player.IsEnableSubtitle() ? 0 : 1);
        if (g_log) std::fprintf(g_log, "captions %s\n", m_Player.IsEnableSubtitle() ? "on" : "off");
        break;
      case TRANSPORT_LANGUAGE:
        NextLanguage();
        if (g_log) std::fprintf(g_log, "caption language %d\n", m_Player.GetSubtitleLang());
        break;
      case TRANSPORT_HOME:
        // What the Launcher takes as "go home" from any program.
        if (HWND launcher = FindWindow(nullptr, names::kLauncher)) {
          PostMessage(launcher, msg::kAppCommand, msg::kCmdGoHome, 0);
          if (g_log) std::fprintf(g_log, "home asked of the Launcher\n");
        }
        break;
      case TRANSPORT_NONE:
        return;
    }
    m_Position = m_Player.GetPositionTime();
    RepaintBar();
  }

  void Show(const std::wstring& path, SlideMode mode) {
    if (m_Player.IsValidMedia()) {  // the film or song before ends
      m_Player.CloseMedia();
      ShowWindow(g_video, SW_HIDE);
    }
    m_Current = path;
    m_Kind = KindOf(path);
    switch (m_Kind) {
      case MEDIA_PICTURE:
        if (m_Picture.Load(path.c_str(), 0, kContent.right - kContent.left, kContent.bottom - kContent.top)) {
          std::fprintf(g_log ? g_log : stderr, "picture %s %ux%u\n", term::to_utf8(path).c_str(), m_Picture.Width(),
                       m_Picture.Height());
        } else {
          Log("picture could not be loaded: %s", path);
        }
        break;
      case MEDIA_SONG:
        if (m_Song.SetItem(path.c_str(), ITEM_CENTER))
          Log("song tags shown: %s", path);
        else
          Log("song could not be opened: %s", path);
        HandToPlayer(path, MEDIA_SONG);
        break;
      case MEDIA_FILM:
        HandToPlayer(path, MEDIA_FILM);
        break;
      default:
        Log("chosen file is no media file: %s", path);
        break;
    }
    if (mode == SLIDE_FROM_RIGHT) {
      SlideIn();
    } else {
      InvalidateRect(m_hWnd, nullptr, FALSE);
      UpdateWindow(m_hWnd);
    }
  }

  // The next or previous picture of the current picture's folder.
  void StepPicture(int step) {
    TList<wchar_t*> pictures;
    int i = GetFileList(BROWSER_TYPE_IMAGE, m_Current.c_str(), &pictures);
    int n = pictures.GetCount();
    if (n > 1 && i >= 0) {
      int want = (i + step + n) % n;
      void* pos = pictures.GetHeadPosition();
      for (int k = 0; k < want; ++k) pictures.GetNext(pos);
      std::wstring next = pictures.GetAt(pos);
      Show(next, SLIDE_FROM_RIGHT);
    }
    for (void* pos = pictures.GetHeadPosition(); pos;) delete[] pictures.GetNext(pos);
    pictures.RemoveAll();
  }

  // Draws the new screen off-screen and slides it in over the content.
  void SlideIn() {
    HDC dc = GetDC(m_hWnd);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 800, 480);
    HGDIOBJ old = SelectObject(mem, bmp);
    Paint(mem);
    BitBltForSlide(dc, kContent, mem, 6);
    BitBlt(dc, 0, 0, 800, 480, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(m_hWnd, dc);
    ValidateRect(m_hWnd, nullptr);
  }

  void ClearList() {
    for (void* pos = m_List.GetHeadPosition(); pos;) delete[] m_List.GetNext(pos);
    m_List.RemoveAll();
  }

  HWND m_hWnd;
  TList<wchar_t*> m_List;  // filled by the browser
  std::wstring m_Current;
  MediaKind m_Kind = MEDIA_NONE;
  Tarrow m_Picture;
  SulmetManager m_Song;
  TFenwold m_Player;
  DWORD m_Position = 0, m_Duration = 0;
  HFONT m_hCaptionFont;
  bool m_bBrowsing = false;  // the browser is open over the player
};

PlayerStandIn* g_player = nullptr;

// Answers WM_PAINT with paint (the windows draw every pixel: no erase).
LRESULT PaintWith(HWND hwnd, void (*paint)(HWND, HDC)) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  paint(hwnd, dc);
  EndPaint(hwnd, &ps);
  return 0;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_BROWSER_FILECHOSEN:
      if (g_player) g_player->BrowserClosed();
      SetForegroundWindow(hwnd);  // the browser above is gone
      if (g_player) g_player->OnFileChosen(static_cast<int>(wp));
      return 0;
    case WM_BROWSER_CLOSED:
      if (g_player) g_player->BrowserClosed();
      SetForegroundWindow(hwnd);
      Log("browser closed%s", L"");
      return 0;
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      if (!g_player || !cds || cds->dwData != kOpenFileRecord || !cds->lpData || cds->cbData % sizeof(wchar_t) ||
          cds->cbData > 1024 * sizeof(wchar_t))
        return FALSE;
      std::wstring path(static_cast<const wchar_t*>(cds->lpData), cds->cbData / sizeof(wchar_t));
      path.resize(wcsnlen(path.c_str(), path.size()));
      g_player->OpenFile(path);
      return TRUE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) != 0 /* WA_INACTIVE */ && g_player) g_player->OnActivated();
      return 0;
    case WM_LBUTTONUP:
      if (g_player) g_player->OnTap(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return PaintWith(hwnd, [](HWND, HDC dc) {
        if (g_player) g_player->PaintAroundFilm(dc);
      });
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// The film's window: the playback library's key colour where the picture
// shows, and the library's messages.
LRESULT CALLBACK VideoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PLAYER_GRAPHNOTIFY:
      if (g_player) g_player->OnGraphNotify();
      return 0;
    case WM_PLAYER_POSITION:
      if (g_player) g_player->OnPosition(static_cast<DWORD>(wp), static_cast<DWORD>(lp));
      return 0;
    case WM_PLAYER_COMPLETE:
      if (g_player) g_player->OnComplete();
      return 0;
    case WM_LBUTTONUP:
      if (g_player) g_player->OnFilmTap();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintWith(hwnd, [](HWND wnd, HDC dc) {
        RECT all;
        GetClientRect(wnd, &all);
        HBRUSH key = CreateSolidBrush(g_player ? g_player->OverlayKey() : 0x090909);
        FillRect(dc, &all, key);
        DeleteObject(key);
      });
      if (g_player) g_player->OnFilmPainted();
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

void OpenLog() {
  std::string dir = pl_run_dir() + "/standins";
  mkdir(pl_run_dir().c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  g_log = std::fopen((dir + "/Player.log").c_str(), "a");
  if (g_log) setvbuf(g_log, nullptr, _IOLBF, 0);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  OpenLog();
  WNDCLASS wc{};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"Player";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, L"Player", L"Player", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  WNDCLASS vc{};
  vc.lpfnWndProc = VideoProc;
  vc.hInstance = instance;
  vc.lpszClassName = L"PlayerVideo";
  RegisterClass(&vc);
  g_video =
      CreateWindowEx(0, L"PlayerVideo", L"", WS_CHILD, kContent.left, kContent.top, kContent.right - kContent.left,
                     kContent.bottom - kContent.top, hwnd, nullptr, instance, nullptr);
  PlayerStandIn player(hwnd);
  g_player = &player;
  if (g_log) std::fprintf(g_log, "started media player stand-in\n");
  UpdateWindow(hwnd);
  player.Browse(BROWSER_TYPE_VIDEO);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  g_player = nullptr;
  if (g_log) std::fprintf(g_log, "ended\n");
  return 0;
}
