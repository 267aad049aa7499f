// Basic audio: passed to the graph's audio renderer; E_NOTIMPL for a graph
// that renders no sound.
#include "filter_graph.h"

namespace plm {

#define PLM_AUDIO(call)                             \
  auto audio_ = Find<IBasicAudio>(IID_IBasicAudio); \
  return audio_ ? audio_->call : E_NOTIMPL;

HRESULT FilterGraph::put_Volume(LONG volume){
    PLM_AUDIO(put_Volume(volume))} HRESULT FilterGraph::get_Volume(LONG* volume){
    PLM_AUDIO(get_Volume(volume))} HRESULT FilterGraph::put_Balance(LONG balance){
    PLM_AUDIO(put_Balance(balance))} HRESULT FilterGraph::get_Balance(LONG* balance) {
  PLM_AUDIO(get_Balance(balance))
}

#undef PLM_AUDIO

}  // namespace plm
