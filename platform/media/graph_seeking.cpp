// Media seeking: passed to the filter that answers it (the file's reader).
#include "filter_graph.h"

namespace plm {

// Turns each seeking call on the graph into the same call on the first filter that answers
// IMediaSeeking. The filter is searched for anew every time and its reference is held in a local
// until the call returns, so positions, rate and time format live in the filter and not in the
// graph. The filter's result goes back unchanged; without such a filter the answer is E_NOTIMPL.
#define PLM_SEEK(call)                                    \
  auto seeking_ = Find<IMediaSeeking>(IID_IMediaSeeking); \
  return seeking_ ? seeking_->call : E_NOTIMPL;

HRESULT FilterGraph::GetCapabilities(DWORD* caps) {
  // Checked here because the next line writes through the pointer before any filter is asked.
  // Clearing it means that a graph without a seeking filter reports no capabilities along with its
  // error.
  if (!caps) return E_POINTER;
  *caps = 0;
  PLM_SEEK(GetCapabilities(caps))
}
// Not cleared first, unlike above: here the value is also input, the capabilities the caller asks
// about.
HRESULT FilterGraph::CheckCapabilities(DWORD* caps){
    PLM_SEEK(CheckCapabilities(caps))} HRESULT FilterGraph::IsFormatSupported(const GUID* format){
    PLM_SEEK(IsFormatSupported(format))} HRESULT FilterGraph::QueryPreferredFormat(GUID* format){
    PLM_SEEK(QueryPreferredFormat(format))} HRESULT FilterGraph::GetTimeFormat(GUID* format){
    PLM_SEEK(GetTimeFormat(format))} HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format){
    PLM_SEEK(IsUsingTimeFormat(format))} HRESULT FilterGraph::SetTimeFormat(const GUID* format){
    PLM_SEEK(SetTimeFormat(format))} HRESULT FilterGraph::GetDuration(LONGLONG* duration){
    PLM_SEEK(GetDuration(duration))} HRESULT FilterGraph::GetStopPosition(LONGLONG* stop){
    PLM_SEEK(GetStopPosition(stop))} HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current){
    PLM_SEEK(GetCurrentPosition(current))} HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target,
                                                                                  const GUID* targetFormat,
                                                                                  LONGLONG source,
                                                                                  const GUID* sourceFormat){
    PLM_SEEK(ConvertTimeFormat(target, targetFormat, source,
                               sourceFormat))} HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags,
                                                                                 LONGLONG* stop, DWORD stopFlags){
    // Both positions are also in-out values, read and perhaps rewritten according to their flags,
    // so the caller's pointers are passed on rather than copies.
    PLM_SEEK(SetPositions(current, currentFlags, stop, stopFlags))} HRESULT FilterGraph::GetPositions(LONGLONG* current,
                                                                                                      LONGLONG* stop){
    PLM_SEEK(GetPositions(current, stop))} HRESULT FilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest){
    PLM_SEEK(GetAvailable(earliest, latest))} HRESULT FilterGraph::SetRate(double rate){
    PLM_SEEK(SetRate(rate))} HRESULT FilterGraph::GetRate(double* rate){
    PLM_SEEK(GetRate(rate))} HRESULT FilterGraph::GetPreroll(LONGLONG* preroll) {
  PLM_SEEK(GetPreroll(preroll))
}

#undef PLM_SEEK

}  // namespace plm
