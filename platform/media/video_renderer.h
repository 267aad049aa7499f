// The video renderer filter ("Video Renderer"): the graph's video window.
// It keeps the window's owner, style, place and visibility as the program
// sets them through IVideoWindow, answers IBasicVideo with the picture's
// native size, and draws each picture, scaled with libswscale, into its own
// video plane at the window's screen rectangle; the program paints the
// overlay key colour there so that the picture shows through.
#pragma once

#include "media_filter.h"
#include "pl_surface.h"
#include "scaler.h"

namespace plm {

// {70E102B0-5556-11CE-97C0-00AA0055595A}
inline constexpr CLSID CLSID_VideoRenderer = {
    0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

class VideoRenderer final : public Filter, public IVideoWindow, public IBasicVideo, public IPlVideoSink {
 public:
  VideoRenderer();
  ~VideoRenderer() override;

  PLM_FILTER_UNKNOWN
  HRESULT OnReceiveConnection(Pin* in, const AM_MEDIA_TYPE& mt) override;

  PLM_DISPATCH_METHODS

  // IVideoWindow
  HRESULT put_Caption(BSTR caption) override;
  HRESULT get_Caption(BSTR* caption) override;
  HRESULT put_WindowStyle(LONG style) override;
  HRESULT get_WindowStyle(LONG* style) override;
  HRESULT put_WindowStyleEx(LONG style) override;
  HRESULT get_WindowStyleEx(LONG* style) override;
  HRESULT put_AutoShow(LONG autoShow) override;
  HRESULT get_AutoShow(LONG* autoShow) override;
  HRESULT put_WindowState(LONG state) override;
  HRESULT get_WindowState(LONG* state) override;
  HRESULT put_BackgroundPalette(LONG) override { return S_OK; }
  HRESULT get_BackgroundPalette(LONG* on) override;
  HRESULT put_Visible(LONG visible) override;
  HRESULT get_Visible(LONG* visible) override;
  HRESULT put_Left(LONG v) override;
  HRESULT get_Left(LONG* v) override;
  HRESULT put_Width(LONG v) override;
  HRESULT get_Width(LONG* v) override;
  HRESULT put_Top(LONG v) override;
  HRESULT get_Top(LONG* v) override;
  HRESULT put_Height(LONG v) override;
  HRESULT get_Height(LONG* v) override;
  HRESULT put_Owner(OAHWND owner) override;
  HRESULT get_Owner(OAHWND* owner) override;
  HRESULT put_MessageDrain(OAHWND drain) override;
  HRESULT get_MessageDrain(OAHWND* drain) override;
  HRESULT get_BorderColor(LONG* color) override;
  HRESULT put_BorderColor(LONG color) override;
  HRESULT get_FullScreenMode(LONG* mode) override;
  HRESULT put_FullScreenMode(LONG mode) override;
  HRESULT SetWindowForeground(LONG) override { return S_OK; }
  HRESULT NotifyOwnerMessage(OAHWND hwnd, LONG msg, LONG_PTR wParam, LONG_PTR lParam) override;
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT GetMinIdealImageSize(LONG* width, LONG* height) override;
  HRESULT GetMaxIdealImageSize(LONG* width, LONG* height) override;
  HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT HideCursor(LONG) override { return S_OK; }
  HRESULT IsCursorHidden(LONG* hidden) override;

  // IBasicVideo
  HRESULT get_AvgTimePerFrame(REFTIME* t) override;
  HRESULT get_BitRate(LONG* rate) override;
  HRESULT get_BitErrorRate(LONG* rate) override;
  HRESULT get_VideoWidth(LONG* width) override;
  HRESULT get_VideoHeight(LONG* height) override;
  HRESULT put_SourceLeft(LONG v) override;
  HRESULT get_SourceLeft(LONG* v) override;
  HRESULT put_SourceWidth(LONG v) override;
  HRESULT get_SourceWidth(LONG* v) override;
  HRESULT put_SourceTop(LONG v) override;
  HRESULT get_SourceTop(LONG* v) override;
  HRESULT put_SourceHeight(LONG v) override;
  HRESULT get_SourceHeight(LONG* v) override;
  HRESULT put_DestinationLeft(LONG v) override;
  HRESULT get_DestinationLeft(LONG* v) override;
  HRESULT put_DestinationWidth(LONG v) override;
  HRESULT get_DestinationWidth(LONG* v) override;
  HRESULT put_DestinationTop(LONG v) override;
  HRESULT get_DestinationTop(LONG* v) override;
  HRESULT put_DestinationHeight(LONG v) override;
  HRESULT get_DestinationHeight(LONG* v) override;
  HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT SetDefaultSourcePosition() override;
  HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT SetDefaultDestinationPosition() override;
  HRESULT GetVideoSize(LONG* width, LONG* height) override;
  HRESULT GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetCurrentImage(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT IsUsingDefaultSource() override;
  HRESULT IsUsingDefaultDestination() override;

  // IPlVideoSink
  void SetNativeSize(LONG width, LONG height) override;
  HRESULT ShowFrame(const AVFrame* frame) override;
  void ClearPicture() override;
  uint64_t FramesShown() override;

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override;
  HRESULT OnStop(FILTER_STATE from) override;
  HRESULT OnPause(FILTER_STATE from) override;

 private:
  struct Box {
    LONG left, top, width, height;
  };
  // The screen rectangle the picture goes to now (empty when hidden).
  Box ScreenBoxLocked();
  void DrawLocked(const AVFrame* frame);
  void EraseLocked();
  void RepaintLocked();
  HRESULT SetBox(Box* box, LONG left, LONG top, LONG width, LONG height);
  // A rectangle as it applies: the default source is the whole picture,
  // the default destination the whole window.
  Box EffectiveLocked(const Box* box);
  // Writes out the window (0), source (1) or destination (2) rectangle.
  HRESULT GetBox(int which, LONG* left, LONG* top, LONG* width, LONG* height);

  std::mutex m_;
  PlOverlay overlay_{};  // this renderer's video plane
  bool overlayOpen_ = false;
  Scaler scaler_;
  AVFrame* last_ = nullptr;  // kept for repaints
  Box drawn_{0, 0, 0, 0};    // where the picture was drawn last (screen)
  uint64_t shown_ = 0;
  LONG nativeW_ = 0, nativeH_ = 0;
  REFERENCE_TIME avgTimePerFrame_ = 0;
  LONG bitRate_ = 0;
  Box window_{0, 0, 240, 180};
  Box source_{0, 0, 0, 0};
  Box dest_{0, 0, 0, 0};
  bool defaultSource_ = true, defaultDest_ = true;
  LONG style_ = 0x16CF0000, styleEx_ = 0, windowState_ = 1 /* SW_SHOWNORMAL */;
  LONG visible_ = OAFALSE, autoShow_ = OATRUE, fullScreen_ = OAFALSE, border_ = 0;
  OAHWND owner_ = 0, drain_ = 0;
  std::wstring caption_ = L"ActiveMovie Window";
  bool ownerGoneLogged_ = false;
};

}  // namespace plm
