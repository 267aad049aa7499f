// The video renderer: the video window's settings and the pictures it draws
// into its video plane.
#include "video_renderer.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media_log.h"
#include "pl_user.h"

namespace plm {

namespace {

// Getters call this with m_ held, so the value is read under the lock and a null pointer is
// answered with E_POINTER.
template <class T>
HRESULT put_out(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

// The single input pin is typed with the major type alone; the picture's size and rate arrive
// later, in OnReceiveConnection.
VideoRenderer::VideoRenderer() : Filter(CLSID_VideoRenderer) {
  Pin* in = AddPin(L"Input", PINDIR_INPUT);
  AM_MEDIA_TYPE video{};
  video.majortype = MEDIATYPE_Video;
  in->SetMediaType(video);
}

// The erase writes into the plane's pixels, so it has to come before the overlay is closed.
VideoRenderer::~VideoRenderer() {
  {
    std::lock_guard<std::mutex> g(m_);
    EraseLocked();
    av_frame_free(&last_);
  }
  if (overlayOpen_) pl_overlay_close(&overlay_);
}

// Both IVideoWindow and IBasicVideo derive from IDispatch, so a request for IDispatch needs one of
// them picked; it gets the IVideoWindow side.
HRESULT VideoRenderer::QueryOther(REFIID iid, void** out) {
  if (iid == IID_IVideoWindow || iid == IID_IDispatch) return hand_out(static_cast<IVideoWindow*>(this), out);
  if (iid == IID_IBasicVideo) return hand_out(static_cast<IBasicVideo*>(this), out);
  if (iid == IID_IPlVideoSink) return hand_out(static_cast<IPlVideoSink*>(this), out);
  return E_NOINTERFACE;
}

// Refuses anything but video. A video type with another format, or with a block shorter than
// VIDEOINFOHEADER, is still accepted and leaves the sizes as they were. An MPEG-1 format block
// starts with a VIDEOINFOHEADER, so both formats are read the same way.
HRESULT VideoRenderer::OnReceiveConnection(Pin*, const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video) return E_INVALIDARG;
  if (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo) {
    if (mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat) {
      VIDEOINFOHEADER vih;
      memcpy(&vih, mt.pbFormat, sizeof vih);
      std::lock_guard<std::mutex> g(m_);
      nativeW_ = vih.bmiHeader.biWidth;
      // A negative biHeight marks a top-down bitmap, so -240 is stored as a height of 240.
      nativeH_ = vih.bmiHeader.biHeight < 0 ? -vih.bmiHeader.biHeight : vih.bmiHeader.biHeight;
      avgTimePerFrame_ = vih.AvgTimePerFrame;
      bitRate_ = static_cast<LONG>(vih.dwBitRate);
      // The window takes the picture's size on connection but keeps its left and top; a size of 0
      // leaves the previous one in place.
      window_.width = nativeW_ > 0 ? nativeW_ : window_.width;
      window_.height = nativeH_ > 0 ? nativeH_ : window_.height;
    }
  }
  return S_OK;
}

// Takes the picture off the screen but keeps last_; RepaintLocked checks the state, so a setting
// changed while stopped does not bring it back.
HRESULT VideoRenderer::OnStop(FILTER_STATE) {
  std::lock_guard<std::mutex> g(m_);
  EraseLocked();
  return S_OK;
}

HRESULT VideoRenderer::OnPause(FILTER_STATE from) {
  // The window shows itself when the graph starts, unless told otherwise.
  std::lock_guard<std::mutex> g(m_);
  // Only the step out of the stopped state shows the window. Pausing a running graph leaves a
  // window hidden by the program hidden. Nothing is drawn here; the next picture or repaint does
  // that.
  if (from == State_Stopped && autoShow_ != OAFALSE) visible_ = OATRUE;
  return S_OK;
}

// ---- drawing ------------------------------------------------------------------------------

VideoRenderer::Box VideoRenderer::ScreenBoxLocked() {
  // A zero size makes DrawLocked erase the old picture and stop there.
  if (visible_ == OAFALSE) return {0, 0, 0, 0};
  Box b = window_;
  // The destination is relative to the window, and the window to its owner's client area. With the
  // window at (100, 50), a destination of (10, 20, 320, 240) gives (110, 70, 320, 240); an owner
  // whose client area starts at (5, 30) on the screen moves that to (115, 100).
  if (!defaultDest_) b = Box{b.left + dest_.left, b.top + dest_.top, dest_.width, dest_.height};
  if (owner_) {
    HWND owner = reinterpret_cast<HWND>(owner_);
    POINT pt{b.left, b.top};
    if (!IsWindow(owner) || !ClientToScreen(owner, &pt)) {
      // Each picture comes through here, so the loss is logged once; put_Owner rearms the message.
      if (!ownerGoneLogged_) media_log("media: the video window's owner %#lx is gone; picture hidden", (long)owner_);
      ownerGoneLogged_ = true;
      return {0, 0, 0, 0};
    }
    b.left = pt.x;
    b.top = pt.y;
  }
  return b;
}

// Clears the rectangle remembered in drawn_ and then empties it, so a second call does nothing
// until DrawLocked has drawn again. The caller holds m_.
void VideoRenderer::EraseLocked() {
  if (!overlayOpen_ || drawn_.width <= 0 || drawn_.height <= 0) return;
  // The plane is this renderer's own: nobody else's picture is in it.
  pl_overlay_set_showing(&overlay_, false);
  PlSurface& s = overlay_.surface;
  int x0 = std::max<LONG>(0, drawn_.left), y0 = std::max<LONG>(0, drawn_.top);
  // drawn_ holds the whole box, including parts off the screen, so it is clipped to the surface
  // before pixels are written.
  int x1 = std::min<LONG>(s.width, drawn_.left + drawn_.width),
      y1 = std::min<LONG>(s.height, drawn_.top + drawn_.height);
  for (int y = y0; y < y1; y++)
    std::fill_n(s.pixels + static_cast<intptr_t>(y) * s.stride + x0, std::max(0, x1 - x0), 0u);
  drawn_ = Box{0, 0, 0, 0};
}

// Called with m_ held, by ShowFrame for a new picture and by RepaintLocked for the kept one. It
// works out the box, erases the old place if it differs, crops the source, scales, and records the
// box in drawn_.
void VideoRenderer::DrawLocked(const AVFrame* f) {
  Box b = ScreenBoxLocked();
  // A picture at the same place simply overwrites the last one. After a move or resize the old
  // pixels outside the new box would stay, so they are cleared first, also when the new box is
  // empty.
  if (b.width != drawn_.width || b.height != drawn_.height || b.left != drawn_.left || b.top != drawn_.top)
    EraseLocked();
  if (b.width <= 0 || b.height <= 0) return;
  // The plane is opened for the first picture that has somewhere to go. After a failure
  // overlayOpen_ stays false, so the next picture tries again.
  if (!overlayOpen_) {
    overlayOpen_ = pl_overlay_open(&overlay_);
    if (!overlayOpen_) {
      media_log("media: no memory for the video plane");
      return;
    }
  }
  // The window server shows the plane in this program's windows; it takes
  // the plane once the program has a window (and then asks nothing more).
  pl_overlay_publish(&overlay_);
  PlSurface& s = overlay_.surface;
  // The visible part of the box on the screen.
  int x0 = std::max<LONG>(0, b.left), y0 = std::max<LONG>(0, b.top);
  // On a surface 800 pixels wide, a box at left 700 with width 320 gives x1 = 800, so 100 columns
  // are visible.
  int x1 = std::min<LONG>(s.width, b.left + b.width), y1 = std::min<LONG>(s.height, b.top + b.height);
  if (x0 >= x1 || y0 >= y1) return;
  int sx = 0, sy = 0, sw = f->width, sh = f->height;
  // The source rectangle is accepted without regard to the picture's size, so it is fitted here.
  // For a 320x240 picture, a source at left 300 with width 100 gives sx = 300 and sw = min(100,
  // 20) = 20. An empty rectangle means the whole picture.
  if (!defaultSource_ && source_.width > 0 && source_.height > 0) {
    sx = std::clamp<int>(source_.left, 0, f->width - 1);
    sy = std::clamp<int>(source_.top, 0, f->height - 1);
    sw = std::min<int>(source_.width, f->width - sx);
    sh = std::min<int>(source_.height, f->height - sy);
  }
  // The context is made for the full box, not its visible part, so sliding partly off the screen
  // neither changes the scale nor builds a new context.
  SwsContext* sws = scaler_.For(sw, sh, f->format, b.width, b.height);
  if (!sws) {
    media_log("media: cannot scale %dx%d pictures to %dx%d", sw, sh, (int)b.width, (int)b.height);
    return;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  const uint8_t* src[4] = {};
  // Cropping is done by moving each plane's start pointer; the line sizes stay those of the full
  // picture.
  for (int i = 0; i < 4 && f->data[i]; i++) {
    bool chroma = desc && (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    // Chroma planes may be smaller than the luma plane. In YUV420P both shifts are 1, so a crop at
    // (100, 50) starts at (50, 25) in the U and V planes.
    int cx = chroma ? (sx >> desc->log2_chroma_w) : sx, cy = chroma ? (sy >> desc->log2_chroma_h) : sy;
    // Packed formats hold whole pixels in plane 0, so the column offset is counted in pixel bytes:
    // at 32 bits per pixel, sx = 10 skips 40 bytes.
    int bytes = desc && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) && i == 0 ? av_get_padded_bits_per_pixel(desc) / 8 : 1;
    src[i] = f->data[i] + static_cast<intptr_t>(cy) * f->linesize[i] + cx * bytes;
  }
  // The box lies inside the screen (the usual case): scale straight into
  // the plane; else scale whole and copy the visible part.
  if (x0 == b.left && y0 == b.top && x1 == b.left + b.width && y1 == b.top + b.height) {
    // The surface's stride counts pixels while libswscale wants bytes, hence the factor of 4.
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(s.pixels + static_cast<intptr_t>(y0) * s.stride + x0)};
    int dstStride[4] = {s.stride * 4};
    sws_scale(sws, src, f->linesize, 0, sh, dst, dstStride);
  } else {
    // libswscale writes the whole box, which here would run past the edges of the surface, so it
    // goes to a buffer of the box's size first.
    std::vector<uint32_t> tmp(static_cast<size_t>(b.width) * b.height);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(tmp.data())};
    int dstStride[4] = {static_cast<int>(b.width) * 4};
    sws_scale(sws, src, f->linesize, 0, sh, dst, dstStride);
    // Rows and columns are shifted by the hidden part: with the box at left -50, x0 is 0 and each
    // copied row starts at column 50 of the buffer.
    for (int y = y0; y < y1; y++)
      std::copy_n(tmp.data() + static_cast<size_t>(y - b.top) * b.width + (x0 - b.left), x1 - x0,
                  s.pixels + static_cast<intptr_t>(y) * s.stride + x0);
  }
  // The unclipped box is stored because the next call compares it with a fresh, equally unclipped
  // one.
  drawn_ = b;
  pl_overlay_set_showing(&overlay_, true);
}

// Setters call this with m_ held after changing a rectangle, the owner or the visibility, so the
// change shows even when no new picture arrives, as in a paused graph.
void VideoRenderer::RepaintLocked() {
  // Only a picture the renderer still holds is drawn again: ClearPicture
  // (video off) leaves an empty frame behind.
  if (last_ && last_->data[0] && last_->width > 0 && last_->height > 0 && State() != State_Stopped) {
    DrawLocked(last_);
  } else {
    EraseLocked();
  }
}

// Changes what the size getters and the default source rectangle report. Drawing uses the frame's
// own size, so no repaint is needed.
void VideoRenderer::SetNativeSize(LONG width, LONG height) {
  std::lock_guard<std::mutex> g(m_);
  nativeW_ = width;
  nativeH_ = height;
}

HRESULT VideoRenderer::ShowFrame(const AVFrame* frame) {
  if (!frame || frame->width <= 0 || frame->height <= 0 || !frame->data[0]) return E_INVALIDARG;
  // A stopped renderer shows nothing: a late picture must not come back
  // after the graph has taken the picture off the screen.
  if (State() == State_Stopped) return VFW_E_WRONG_STATE;
  std::lock_guard<std::mutex> g(m_);
  // The decoded picture's size overrides the one from the media type or SetNativeSize. The window
  // rectangle is not resized with it.
  if (frame->width != nativeW_ || frame->height != nativeH_) {
    nativeW_ = frame->width;
    nativeH_ = frame->height;
  }
  if (!last_) last_ = av_frame_alloc();
  // If the caller passed the kept frame itself, unreferencing it would empty the picture about to
  // be drawn.
  if (last_ && last_ != frame) {
    av_frame_unref(last_);
    // If the reference fails, last_ is left empty: this picture is still drawn, but a later
    // repaint erases it.
    if (av_frame_ref(last_, frame) < 0) av_frame_unref(last_);
  }
  DrawLocked(frame);
  // Counts accepted pictures, including those drawn nowhere because the window is hidden or off
  // the screen.
  shown_++;
  return S_OK;
}

void VideoRenderer::ClearPicture() {
  std::lock_guard<std::mutex> g(m_);
  // The frame structure stays allocated for the next picture; only its data is released, which
  // RepaintLocked sees as a null data[0].
  if (last_) av_frame_unref(last_);
  EraseLocked();
}

uint64_t VideoRenderer::FramesShown() {
  std::lock_guard<std::mutex> g(m_);
  return shown_;
}

// ---- IVideoWindow -----------------------------------------------------------------------------

HRESULT VideoRenderer::put_Caption(BSTR caption) {
  std::lock_guard<std::mutex> g(m_);
  // A null caption is stored as an empty one, since a wstring cannot be assigned from a null
  // pointer.
  caption_ = caption ? caption : L"";
  return S_OK;
}

// Hands out a fresh copy, terminator included, of which the renderer keeps no pointer, so the
// caller has to free it.
HRESULT VideoRenderer::get_Caption(BSTR* caption) {
  if (!caption) return E_POINTER;
  std::lock_guard<std::mutex> g(m_);
  *caption = static_cast<BSTR>(CoTaskMemAlloc((caption_.size() + 1) * sizeof(wchar_t)));
  if (!*caption) return E_OUTOFMEMORY;
  wmemcpy(*caption, caption_.c_str(), caption_.size() + 1);
  return S_OK;
}

// Makes a setter and getter pair for a plain value. The setters take any value and do not repaint;
// AutoShow is read later, by OnPause.
#define PL_LOCKED_PROP(Name, field)            \
  HRESULT VideoRenderer::put_##Name(LONG v) {  \
    std::lock_guard<std::mutex> g(m_);         \
    field = v;                                 \
    return S_OK;                               \
  }                                            \
  HRESULT VideoRenderer::get_##Name(LONG* v) { \
    std::lock_guard<std::mutex> g(m_);         \
    return put_out<LONG>(v, field);            \
  }
PL_LOCKED_PROP(WindowStyle, style_)
PL_LOCKED_PROP(WindowStyleEx, styleEx_)
PL_LOCKED_PROP(AutoShow, autoShow_)
PL_LOCKED_PROP(WindowState, windowState_)
PL_LOCKED_PROP(BorderColor, border_)
#undef PL_LOCKED_PROP

HRESULT VideoRenderer::get_BackgroundPalette(LONG* on) { return put_out<LONG>(on, OAFALSE); }

HRESULT VideoRenderer::put_Visible(LONG visible) {
  // OATRUE is -1, so a plain 1 is refused.
  if (visible != OATRUE && visible != OAFALSE) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_);
  visible_ = visible;
  RepaintLocked();
  return S_OK;
}

HRESULT VideoRenderer::get_Visible(LONG* visible) {
  std::lock_guard<std::mutex> g(m_);
  return put_out<LONG>(visible, visible_);
}

// The box must be one of the members window_, source_ or dest_: its address tells which default
// flag to clear. A zero size is allowed; it hides the picture for the window, and for the source
// it selects the whole picture.
HRESULT VideoRenderer::SetBox(Box* box, LONG left, LONG top, LONG width, LONG height) {
  if (width < 0 || height < 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_);
  *box = Box{left, top, width, height};
  if (box == &dest_) defaultDest_ = false;
  if (box == &source_) defaultSource_ = false;
  RepaintLocked();
  return S_OK;
}

// The setter changes one side of the rectangle as it applies now and passes all four on. With the
// default source of a 320x240 picture, put_SourceLeft(10) stores (10, 0, 320, 240), which
// DrawLocked trims to 310 columns, and the default is off from then on. The inner block must
// release m_ first, because Setter locks it again and std::mutex is not recursive.
#define PL_BOX_PROP(Name, box, field, Setter)             \
  HRESULT VideoRenderer::put_##Name(LONG v) {             \
    Box b;                                                \
    {                                                     \
      std::lock_guard<std::mutex> g(m_);                  \
      b = EffectiveLocked(&box);                          \
    }                                                     \
    b.field = v;                                          \
    return Setter(b.left, b.top, b.width, b.height);      \
  }                                                       \
  HRESULT VideoRenderer::get_##Name(LONG* v) {            \
    std::lock_guard<std::mutex> g(m_);                    \
    return put_out<LONG>(v, EffectiveLocked(&box).field); \
  }
PL_BOX_PROP(Left, window_, left, SetWindowPosition)
PL_BOX_PROP(Width, window_, width, SetWindowPosition)
PL_BOX_PROP(Top, window_, top, SetWindowPosition)
PL_BOX_PROP(Height, window_, height, SetWindowPosition)

HRESULT VideoRenderer::put_Owner(OAHWND owner) {
  std::lock_guard<std::mutex> g(m_);
  owner_ = owner;
  // A new owner may vanish too, and that should be logged again.
  ownerGoneLogged_ = false;
  RepaintLocked();
  return S_OK;
}

HRESULT VideoRenderer::get_Owner(OAHWND* owner) {
  std::lock_guard<std::mutex> g(m_);
  if (!owner) return E_POINTER;
  *owner = owner_;
  return S_OK;
}

HRESULT VideoRenderer::put_MessageDrain(OAHWND drain) {
  std::lock_guard<std::mutex> g(m_);
  drain_ = drain;
  return S_OK;
}

HRESULT VideoRenderer::get_MessageDrain(OAHWND* drain) {
  std::lock_guard<std::mutex> g(m_);
  if (!drain) return E_POINTER;
  *drain = drain_;
  return S_OK;
}

HRESULT VideoRenderer::get_FullScreenMode(LONG* mode) {
  std::lock_guard<std::mutex> g(m_);
  return put_out<LONG>(mode, fullScreen_);
}

HRESULT VideoRenderer::put_FullScreenMode(LONG mode) {
  std::lock_guard<std::mutex> g(m_);
  // Any nonzero mode is stored as OATRUE, so 1 reads back as -1.
  fullScreen_ = mode ? OATRUE : OAFALSE;
  return S_OK;
}

HRESULT VideoRenderer::NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) {
  // The owner moved, changed its palette or its settings: the picture's
  // screen place follows the owner, so draw it again.
  std::lock_guard<std::mutex> g(m_);
  RepaintLocked();
  return S_OK;
}

HRESULT VideoRenderer::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  return SetBox(&window_, left, top, width, height);
}

// Defaults are computed on each call instead of being stored, so they follow later changes of the
// picture's or the window's size. The caller holds m_.
VideoRenderer::Box VideoRenderer::EffectiveLocked(const Box* box) {
  if (box == &source_ && defaultSource_) return Box{0, 0, nativeW_, nativeH_};
  if (box == &dest_ && defaultDest_) return Box{0, 0, window_.width, window_.height};
  return *box;
}

HRESULT VideoRenderer::GetBox(int which, LONG* left, LONG* top, LONG* width, LONG* height) {
  if (!left || !top || !width || !height) return E_POINTER;
  // One lock covers all four values, so they belong to the same rectangle even while another
  // thread moves it.
  std::lock_guard<std::mutex> g(m_);
  Box b = EffectiveLocked(which == 1 ? &source_ : which == 2 ? &dest_ : &window_);
  *left = b.left;
  *top = b.top;
  *width = b.width;
  *height = b.height;
  return S_OK;
}

HRESULT VideoRenderer::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  return GetBox(0, left, top, width, height);
}

HRESULT VideoRenderer::GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  return GetWindowPosition(left, top, width, height);
}

HRESULT VideoRenderer::GetMinIdealImageSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  std::lock_guard<std::mutex> g(m_);
  *width = nativeW_;
  *height = nativeH_;
  return S_OK;
}

HRESULT VideoRenderer::GetMaxIdealImageSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  *width = 800;
  *height = 480;
  return S_OK;
}

HRESULT VideoRenderer::IsCursorHidden(LONG* hidden) { return put_out<LONG>(hidden, OAFALSE); }

// ---- IBasicVideo --------------------------------------------------------------------------------

HRESULT VideoRenderer::get_AvgTimePerFrame(REFTIME* t) {
  std::lock_guard<std::mutex> g(m_);
  // The stored time counts units of 100 ns and REFTIME is in seconds: 400000 becomes 0.04, which
  // is 25 pictures a second.
  return put_out<REFTIME>(t, static_cast<double>(avgTimePerFrame_) / 1e7);
}

HRESULT VideoRenderer::get_BitRate(LONG* rate) {
  std::lock_guard<std::mutex> g(m_);
  return put_out<LONG>(rate, bitRate_);
}

HRESULT VideoRenderer::get_BitErrorRate(LONG* rate) { return put_out<LONG>(rate, 0); }

HRESULT VideoRenderer::get_VideoWidth(LONG* width) {
  std::lock_guard<std::mutex> g(m_);
  return put_out<LONG>(width, nativeW_);
}

HRESULT VideoRenderer::get_VideoHeight(LONG* height) {
  std::lock_guard<std::mutex> g(m_);
  return put_out<LONG>(height, nativeH_);
}

HRESULT VideoRenderer::GetVideoSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  std::lock_guard<std::mutex> g(m_);
  *width = nativeW_;
  *height = nativeH_;
  return S_OK;
}

// The source setters go through SetSourcePosition and so refuse a negative left or top; the
// destination setters accept one, which places the picture partly outside the window.
PL_BOX_PROP(SourceLeft, source_, left, SetSourcePosition)
PL_BOX_PROP(SourceWidth, source_, width, SetSourcePosition)
PL_BOX_PROP(SourceTop, source_, top, SetSourcePosition)
PL_BOX_PROP(SourceHeight, source_, height, SetSourcePosition)
PL_BOX_PROP(DestinationLeft, dest_, left, SetDestinationPosition)
PL_BOX_PROP(DestinationWidth, dest_, width, SetDestinationPosition)
PL_BOX_PROP(DestinationTop, dest_, top, SetDestinationPosition)
PL_BOX_PROP(DestinationHeight, dest_, height, SetDestinationPosition)
#undef PL_BOX_PROP

HRESULT VideoRenderer::SetSourcePosition(LONG left, LONG top, LONG width, LONG height) {
  // Negative sizes are caught by SetBox. A rectangle reaching beyond the picture is accepted,
  // since the picture's size may still change; DrawLocked fits it.
  if (left < 0 || top < 0) return E_INVALIDARG;
  return SetBox(&source_, left, top, width, height);
}

HRESULT VideoRenderer::GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  return GetBox(1, left, top, width, height);
}

HRESULT VideoRenderer::SetDefaultSourcePosition() {
  std::lock_guard<std::mutex> g(m_);
  // source_ keeps its old numbers but they are ignored while the flag is set; the next SetBox on
  // it clears the flag.
  defaultSource_ = true;
  RepaintLocked();
  return S_OK;
}

HRESULT VideoRenderer::SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) {
  return SetBox(&dest_, left, top, width, height);
}

HRESULT VideoRenderer::GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  return GetBox(2, left, top, width, height);
}

HRESULT VideoRenderer::SetDefaultDestinationPosition() {
  std::lock_guard<std::mutex> g(m_);
  defaultDest_ = true;
  RepaintLocked();
  return S_OK;
}

HRESULT VideoRenderer::IsUsingDefaultSource() {
  std::lock_guard<std::mutex> g(m_);
  // S_FALSE is a success code too, so callers have to compare with S_OK instead of using
  // SUCCEEDED.
  return defaultSource_ ? S_OK : S_FALSE;
}

HRESULT VideoRenderer::IsUsingDefaultDestination() {
  std::lock_guard<std::mutex> g(m_);
  return defaultDest_ ? S_OK : S_FALSE;
}

}  // namespace plm
