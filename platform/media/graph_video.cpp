// The video window and basic video: passed to the graph's video renderer.
// A graph without one (a sound-only file) answers E_NOINTERFACE, which is how
// a program tells that it plays no picture.
#include "filter_graph.h"

namespace plm {

// Turns the graph's window and picture calls into calls on a filter inside it. Each method is a
// single macro that looks the filter up with Find, holds the reference in a local while the call
// runs, and returns the filter's own result, or E_NOINTERFACE when none answers. Nothing is
// cached, so a renderer added later is found by the next call. The two macros search separately,
// one for IVideoWindow and one for IBasicVideo.
#define PLM_WINDOW(call)                               \
  auto window_ = Find<IVideoWindow>(IID_IVideoWindow); \
  return window_ ? window_->call : E_NOINTERFACE;
// The search goes by interface, so window and picture calls reach the same renderer only if it is
// the first filter to answer both.
#define PLM_VIDEO(call)                             \
  auto video_ = Find<IBasicVideo>(IID_IBasicVideo); \
  return video_ ? video_->call : E_NOINTERFACE;

// The macro contains the return and its semicolon, so each body is just the macro and a closing
// brace, with the next method starting on the same line. Keep to one macro per body: a second
// would declare window_ twice and could never be reached.
HRESULT FilterGraph::put_Caption(BSTR caption){
    // The renderer's string goes straight to the caller, who by COM rules frees it with
    // SysFreeString.
    PLM_WINDOW(put_Caption(caption))} HRESULT FilterGraph::get_Caption(BSTR* caption){
    PLM_WINDOW(get_Caption(caption))} HRESULT FilterGraph::put_WindowStyle(LONG style){
    PLM_WINDOW(put_WindowStyle(style))} HRESULT FilterGraph::get_WindowStyle(LONG* style){
    PLM_WINDOW(get_WindowStyle(style))} HRESULT FilterGraph::put_WindowStyleEx(LONG style){
    PLM_WINDOW(put_WindowStyleEx(style))} HRESULT FilterGraph::get_WindowStyleEx(LONG* style){
    PLM_WINDOW(get_WindowStyleEx(style))} HRESULT FilterGraph::put_AutoShow(LONG autoShow){
    PLM_WINDOW(put_AutoShow(autoShow))} HRESULT FilterGraph::get_AutoShow(LONG* autoShow){
    PLM_WINDOW(get_AutoShow(autoShow))} HRESULT FilterGraph::put_WindowState(LONG state){
    PLM_WINDOW(put_WindowState(state))} HRESULT FilterGraph::get_WindowState(LONG* state){
    PLM_WINDOW(get_WindowState(state))} HRESULT FilterGraph::put_BackgroundPalette(LONG on){
    PLM_WINDOW(put_BackgroundPalette(on))} HRESULT FilterGraph::get_BackgroundPalette(LONG* on){
    PLM_WINDOW(get_BackgroundPalette(on))} HRESULT FilterGraph::put_Visible(LONG visible){
    // An automation boolean in a LONG, -1 for true and 0 for false. It is not normalised here, so
    // a 1 from the caller reaches the renderer as 1.
    PLM_WINDOW(put_Visible(visible))} HRESULT FilterGraph::get_Visible(LONG* visible){
    PLM_WINDOW(get_Visible(visible))} HRESULT FilterGraph::put_Left(LONG v){
    // Placing a window through Left, Width, Top and Height takes four searches of the graph and
    // shows the renderer three positions in between; SetWindowPosition does it with one search and
    // one call.
    PLM_WINDOW(put_Left(v))} HRESULT FilterGraph::get_Left(LONG* v){
    PLM_WINDOW(get_Left(v))} HRESULT FilterGraph::put_Width(LONG v){
    PLM_WINDOW(put_Width(v))} HRESULT FilterGraph::get_Width(LONG* v){
    PLM_WINDOW(get_Width(v))} HRESULT FilterGraph::put_Top(LONG v){
    PLM_WINDOW(put_Top(v))} HRESULT FilterGraph::get_Top(LONG* v){
    PLM_WINDOW(get_Top(v))} HRESULT FilterGraph::put_Height(LONG v){
    PLM_WINDOW(put_Height(v))} HRESULT FilterGraph::get_Height(LONG* v){
    // A window handle carried in an integer type. The graph keeps no copy, so get_Owner below asks
    // the renderer again.
    PLM_WINDOW(get_Height(v))} HRESULT FilterGraph::put_Owner(OAHWND owner){
    PLM_WINDOW(put_Owner(owner))} HRESULT FilterGraph::get_Owner(OAHWND* owner){
    PLM_WINDOW(get_Owner(owner))} HRESULT FilterGraph::put_MessageDrain(OAHWND drain){
    PLM_WINDOW(put_MessageDrain(drain))} HRESULT FilterGraph::get_MessageDrain(OAHWND* drain){
    PLM_WINDOW(get_MessageDrain(drain))} HRESULT FilterGraph::get_BorderColor(LONG* color){
    PLM_WINDOW(get_BorderColor(color))} HRESULT FilterGraph::put_BorderColor(LONG color){
    PLM_WINDOW(put_BorderColor(color))} HRESULT FilterGraph::get_FullScreenMode(LONG* mode){
    PLM_WINDOW(get_FullScreenMode(mode))} HRESULT FilterGraph::put_FullScreenMode(LONG mode){
    PLM_WINDOW(put_FullScreenMode(mode))} HRESULT FilterGraph::SetWindowForeground(LONG focus){
    PLM_WINDOW(SetWindowForeground(focus))} HRESULT FilterGraph::NotifyOwnerMessage(OAHWND hwnd, LONG msg,
                                                                                    LONG_PTR wParam, LONG_PTR lParam){
    // Messages are forwarded without looking at which they are; choosing those that matter is left
    // to the renderer.
    PLM_WINDOW(NotifyOwnerMessage(hwnd, msg, wParam, lParam))} HRESULT FilterGraph::SetWindowPosition(LONG left,
                                                                                                      LONG top,
                                                                                                      LONG width,
                                                                                                      LONG height){
    // The commas do not split the macro's single argument because they stand inside the call's own
    // parentheses.
    PLM_WINDOW(SetWindowPosition(left, top, width, height))} HRESULT FilterGraph::GetWindowPosition(LONG* left,
                                                                                                    LONG* top,
                                                                                                    LONG* width,
                                                                                                    LONG* height){
    // With no renderer the four outputs keep whatever the caller had in them, so the result has to
    // be checked before they are read.
    PLM_WINDOW(GetWindowPosition(left, top, width, height))} HRESULT FilterGraph::GetMinIdealImageSize(LONG* width,
                                                                                                       LONG* height){
    PLM_WINDOW(GetMinIdealImageSize(width, height))} HRESULT FilterGraph::GetMaxIdealImageSize(LONG* width,
                                                                                               LONG* height){
    PLM_WINDOW(GetMaxIdealImageSize(width, height))} HRESULT FilterGraph::GetRestorePosition(LONG* left, LONG* top,
                                                                                             LONG* width, LONG* height){
    PLM_WINDOW(GetRestorePosition(left, top, width, height))} HRESULT FilterGraph::HideCursor(LONG hide){
    PLM_WINDOW(HideCursor(hide))} HRESULT FilterGraph::IsCursorHidden(LONG* hidden){PLM_WINDOW(IsCursorHidden(hidden))}

// From here on the calls go to IBasicVideo. REFTIME is a double in seconds, so 30 pictures a
// second correspond to about 0.0333.
HRESULT FilterGraph::get_AvgTimePerFrame(REFTIME* t){
    PLM_VIDEO(get_AvgTimePerFrame(t))} HRESULT FilterGraph::get_BitRate(LONG* rate){
    PLM_VIDEO(get_BitRate(rate))} HRESULT FilterGraph::get_BitErrorRate(LONG* rate){
    PLM_VIDEO(get_BitErrorRate(rate))} HRESULT FilterGraph::get_VideoWidth(LONG* width){
    PLM_VIDEO(get_VideoWidth(width))} HRESULT FilterGraph::get_VideoHeight(LONG* height){
    // The source rectangle is the part of the picture to show, the destination rectangle the place
    // in the window where it goes. Both are held by the renderer, and the graph checks neither
    // against the picture or window size.
    PLM_VIDEO(get_VideoHeight(height))} HRESULT FilterGraph::put_SourceLeft(LONG v){
    PLM_VIDEO(put_SourceLeft(v))} HRESULT FilterGraph::get_SourceLeft(LONG* v){
    PLM_VIDEO(get_SourceLeft(v))} HRESULT FilterGraph::put_SourceWidth(LONG v){
    PLM_VIDEO(put_SourceWidth(v))} HRESULT FilterGraph::get_SourceWidth(LONG* v){
    PLM_VIDEO(get_SourceWidth(v))} HRESULT FilterGraph::put_SourceTop(LONG v){
    PLM_VIDEO(put_SourceTop(v))} HRESULT FilterGraph::get_SourceTop(LONG* v){
    PLM_VIDEO(get_SourceTop(v))} HRESULT FilterGraph::put_SourceHeight(LONG v){
    PLM_VIDEO(put_SourceHeight(v))} HRESULT FilterGraph::get_SourceHeight(LONG* v){
    PLM_VIDEO(get_SourceHeight(v))} HRESULT FilterGraph::put_DestinationLeft(LONG v){
    PLM_VIDEO(put_DestinationLeft(v))} HRESULT FilterGraph::get_DestinationLeft(LONG* v){
    PLM_VIDEO(get_DestinationLeft(v))} HRESULT FilterGraph::put_DestinationWidth(LONG v){
    PLM_VIDEO(put_DestinationWidth(v))} HRESULT FilterGraph::get_DestinationWidth(LONG* v){
    PLM_VIDEO(get_DestinationWidth(v))} HRESULT FilterGraph::put_DestinationTop(LONG v){
    PLM_VIDEO(put_DestinationTop(v))} HRESULT FilterGraph::get_DestinationTop(LONG* v){
    PLM_VIDEO(get_DestinationTop(v))} HRESULT FilterGraph::put_DestinationHeight(LONG v){
    PLM_VIDEO(put_DestinationHeight(v))} HRESULT FilterGraph::get_DestinationHeight(LONG* v){
    PLM_VIDEO(get_DestinationHeight(v))} HRESULT FilterGraph::SetSourcePosition(LONG left, LONG top, LONG width,
                                                                                LONG height){
    PLM_VIDEO(SetSourcePosition(left, top, width, height))} HRESULT FilterGraph::GetSourcePosition(LONG* left,
                                                                                                   LONG* top,
                                                                                                   LONG* width,
                                                                                                   LONG* height){
    // The empty parentheses have to be written even without arguments, since the macro pastes its
    // text after the arrow as the complete call.
    PLM_VIDEO(GetSourcePosition(left, top, width, height))} HRESULT FilterGraph::SetDefaultSourcePosition(){
    PLM_VIDEO(SetDefaultSourcePosition())} HRESULT FilterGraph::SetDestinationPosition(LONG left, LONG top, LONG width,
                                                                                       LONG height){
    PLM_VIDEO(SetDestinationPosition(left, top, width,
                                     height))} HRESULT FilterGraph::GetDestinationPosition(LONG* left, LONG* top,
                                                                                           LONG* width, LONG* height){
    PLM_VIDEO(GetDestinationPosition(left, top, width, height))} HRESULT FilterGraph::SetDefaultDestinationPosition(){
    PLM_VIDEO(SetDefaultDestinationPosition())} HRESULT FilterGraph::GetVideoSize(LONG* width, LONG* height){
    PLM_VIDEO(GetVideoSize(width, height))} HRESULT FilterGraph::GetVideoPaletteEntries(LONG start, LONG count,
                                                                                        LONG* retrieved, LONG* palette){
    PLM_VIDEO(GetVideoPaletteEntries(start, count, retrieved,
                                     palette))} HRESULT FilterGraph::GetCurrentImage(LONG* bufferSize, LONG* image){
    // Both pointers go through unchecked, because a null image is a valid way to ask only for the
    // buffer size.
    PLM_VIDEO(GetCurrentImage(bufferSize, image))} HRESULT FilterGraph::IsUsingDefaultSource(){
    // The renderer's answer may be S_FALSE, which SUCCEEDED also accepts, so callers should
    // compare with S_OK; a graph without a renderer gives a failure code instead.
    PLM_VIDEO(IsUsingDefaultSource())} HRESULT FilterGraph::IsUsingDefaultDestination() {
  PLM_VIDEO(IsUsingDefaultDestination())
}

#undef PLM_WINDOW
#undef PLM_VIDEO

}  // namespace plm
