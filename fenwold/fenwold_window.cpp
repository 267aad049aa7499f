// TFenwold's video window: the renderer placed inside the owner window,
// fitted to it, in full screen or keeping the video's ratio.
#include "fenwold.h"

namespace {

// The screen's size in pixels. SetStartPos tells full screen by the width, and SetVideoKeepRatio
// takes the whole screen as its frame when it gets no rect.
const int kScreenWidth = 800;
const int kScreenHeight = 480;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

// With no video interface it returns before writing width and height, so a caller must set them
// itself or test the result first.
HRESULT TFenwold::GetVideoSize(int* width, int* height) {
  if (m_pBasicVideo == nullptr) return E_NOINTERFACE;
  LONG w = 0, h = 0;
  HRESULT hr = m_pBasicVideo->GetVideoSize(&w, &h);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return hr;
}

// The native size and the two scales that fit it into frame. E_FAIL when
// the size cannot be read or is 0 (nothing to scale).
HRESULT TFenwold::FitNativeSize(const RECT& frame, int* width, int* height, float* rx, float* ry) {
  // The zeros matter: they turn an early return of GetVideoSize into the "nothing to scale" case
  // and keep 0 out of the divisions below.
  int w = 0, h = 0;
  if (FAILED(GetVideoSize(&w, &h)) || w <= 0 || h <= 0) return E_FAIL;
  *rx = static_cast<float>(Width(frame)) / static_cast<float>(w);
  *ry = static_cast<float>(Height(frame)) / static_cast<float>(h);
  // The smaller scale keeps both sides inside frame. A 640 x 272 video in 800 x 480 has scales
  // 1.25 and about 1.76; with 1.25 it becomes 800 x 340.
  const float scale = *rx < *ry ? *rx : *ry;
  *width = static_cast<int>(static_cast<float>(w) * scale);
  *height = static_cast<int>(static_cast<float>(h) * scale);
  return S_OK;
}

HRESULT TFenwold::InitVideoWindow2(int, int) {
  if (!m_bIsVideo || m_pBasicVideo == nullptr) return E_FAIL;
  int w = 0, h = 0;
  if (GetVideoSize(&w, &h) == E_NOINTERFACE) return E_FAIL;
  SetWindowPos(m_hOwner, nullptr, m_rcVideoArea.left, m_rcVideoArea.top, Width(m_rcVideoArea), Height(m_rcVideoArea),
               SWP_NOOWNERZORDER);
  // The owner was just placed by m_rcVideoArea in its parent's coordinates. The renderer is placed
  // in the owner's client coordinates, so the area is read again here and its left and top become
  // 0.
  GetClientRect(m_hOwner, &m_rcVideoArea);
  HRESULT hr = m_pVideoWindow->SetWindowPosition(m_rcVideoArea.left, m_rcVideoArea.top, Width(m_rcVideoArea),
                                                 Height(m_rcVideoArea));
  if (FAILED(hr)) return hr;
  if (m_bHasSubtitle) DrawSubtitleText(0);
  return hr;
}

HRESULT TFenwold::SetStartPos(RECT& rect) {
  if (m_pVideoWindow == nullptr || !m_bIsVideo) return E_NOINTERFACE;
  if (m_hOwner == nullptr) return E_FAIL;
  m_rcVideoArea = rect;
  // Full screen is told by the left, top and right edges alone.
  m_bFullScreen = rect.left == 0 && rect.top == 0 && rect.right >= kScreenWidth;
  if (m_bHasSubtitle) DrawSubtitleText(1);
  if (!SetWindowPos(m_hOwner, HWND_BOTTOM, rect.left, rect.top, Width(rect), Height(rect), SWP_SHOWWINDOW))
    return E_FAIL;
  SetFocus(m_hOwner);
  ShowWindow(m_hOwner, SW_SHOWMINIMIZED);
  if (m_bFullScreen) return m_pVideoWindow->SetWindowPosition(0, 0, kScreenWidth, kScreenHeight - 1);
  int fw = 0, fh = 0;
  float rx, ry;
  if (FAILED(FitNativeSize(m_rcVideoArea, &fw, &fh, &rx, &ry))) return E_FAIL;
  RECT client{};
  GetClientRect(m_hOwner, &client);
  int x = (Width(client) - fw) / 2;
  int y = (Height(client) - fh) / 2;
  // The video was fitted to the owner's outer rect, but the client area can be smaller by its
  // borders. A video 400 wide in a client 392 wide gives x = -4, which becomes 0.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  return m_pVideoWindow->SetWindowPosition(x, y, fw, fh);
}

HRESULT TFenwold::SetVideoKeepRatio(RECT* rect) {
  RECT frame = rect != nullptr ? *rect : RECT{0, 0, kScreenWidth, kScreenHeight};
  int fw = 0, fh = 0;
  float rx, ry;
  if (FAILED(FitNativeSize(frame, &fw, &fh, &rx, &ry))) return E_FAIL;
  int dx = 0, dy = 0;
  // The axis with the smaller scale is filled and the other gets the margin. The 800 x 340 picture
  // in an 800 x 480 frame gets dy = 70, so fitted is {0, 70, 800, 410}.
  if (rx < ry)
    dy = (Height(frame) - fh) / 2;
  else
    dx = (Width(frame) - fw) / 2;
  RECT fitted{frame.left + dx, frame.top + dy, frame.left + dx + fw, frame.top + dy + fh};
  HRESULT hr = SetStartPos(fitted);
  if (Width(m_rcVideoArea) != Width(fitted)) hr = SetStartPos(fitted);
  SetForegroundWindow(m_hOwner);
  return hr;
}

// Full screen keeps what it covers: the owner window's place in its
// parent, the video's place in it and the video area, all restored on the
// way back. Full screen entered otherwise (SetStartPos with the screen)
// has nothing kept: the way back fits the video into the owner window.
HRESULT TFenwold::SetFullScreen2(int full) {
  if (m_pVideoWindow == nullptr) return E_NOINTERFACE;
  // Besides saving work, this stops a second call with full set from keeping the full-screen
  // places over the windowed ones.
  if ((full != 0) == (m_bFullScreen != 0)) return 0;
  if (full) {
    // Must come before SetStartPos, which overwrites m_rcVideoArea and moves the owner window.
    m_bWindowedKept = KeepWindowed();
    RECT screen{0, 0, kScreenWidth, kScreenHeight};
    SetStartPos(screen);
    m_bFullScreen = 1;
  } else {
    m_bFullScreen = 0;
    if (m_bWindowedKept) {
      m_rcVideoArea = m_rcKeptArea;
      const RECT& w = m_rcKeptWindow;
      SetWindowPos(m_hOwner, nullptr, w.left, w.top, Width(w), Height(w), SWP_NOZORDER);
      const RECT& v = m_rcKeptVideo;
      m_pVideoWindow->SetWindowPosition(v.left, v.top, Width(v), Height(v));
    } else {
      RECT client{};
      GetClientRect(m_hOwner, &client);
      int fw = 0, fh = 0;
      float rx, ry;
      if (SUCCEEDED(FitNativeSize(client, &fw, &fh, &rx, &ry)))
        m_pVideoWindow->SetWindowPosition((Width(client) - fw) / 2, (Height(client) - fh) / 2, fw, fh);
    }
    // What was kept serves one way back; the next entry through this method keeps it anew.
    m_bWindowedKept = 0;
  }
  SetFocus(m_hOwner);
  if (m_bHasSubtitle) DrawSubtitleText(0);
  return 0;
}

BOOL TFenwold::KeepWindowed() {
  RECT w{};
  if (!GetWindowRect(m_hOwner, &w)) return 0;
  // GetWindowRect gives screen coordinates, but SetWindowPos places a child in its parent's client
  // coordinates. Without the conversion the window would come back shifted by the parent's
  // position.
  if (HWND parent = GetParent(m_hOwner)) {
    POINT corners[2] = {{w.left, w.top}, {w.right, w.bottom}};
    ScreenToClient(parent, &corners[0]);
    ScreenToClient(parent, &corners[1]);
    w = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  }
  LONG x = 0, y = 0, cx = 0, cy = 0;
  if (FAILED(m_pVideoWindow->GetWindowPosition(&x, &y, &cx, &cy))) return 0;
  // Stored only after both reads have succeeded, so a failure leaves the rects kept earlier
  // untouched.
  m_rcKeptWindow = w;
  m_rcKeptVideo = RECT{x, y, x + cx, y + cy};
  m_rcKeptArea = m_rcVideoArea;
  return 1;
}

// Stretches the video over the whole client area without keeping its ratio, and leaves
// m_rcVideoArea as it was.
HRESULT TFenwold::OnSize(HWND window) {
  if (!m_bIsVideo) return E_NOINTERFACE;
  if (m_pVideoWindow == nullptr) return 0;
  RECT client{};
  GetClientRect(window, &client);
  return m_pVideoWindow->SetWindowPosition(client.left, client.top, Width(client), Height(client));
}

// Unlike SetStartPos this moves the renderer alone: the owner window stays where it is, and rect
// is in its client coordinates.
void TFenwold::SetStartVideoArea(const RECT& rect) {
  if (m_pVideoWindow == nullptr) return;
  m_rcVideoArea = rect;
  m_pVideoWindow->SetWindowPosition(rect.left, rect.top, Width(rect), Height(rect));
}

int TFenwold::ConnectVideoRenderer(int connect) {
  if (m_pBasicVideo == nullptr || m_pVideoWindow == nullptr) return -1;
  if (connect) {
    m_pVideoWindow->put_Visible(OATRUE);
    m_crColorKey = 0x090909;
    if (m_nStreamKind == 0 || m_nStreamKind == 9) {
      m_pVideoWindow->put_Visible(OATRUE);
      InvalidateRect(m_hOwner, nullptr, FALSE);
      // Has the invalidated owner painted at once, before this call returns.
      UpdateWindow(m_hOwner);
    }
  } else {
    m_pVideoWindow->put_Visible(OAFALSE);
    EnableSubtitle(0);
    m_crColorKey = 0x090909;
  }
  m_bRendererConnected = connect;
  return 0;
}
