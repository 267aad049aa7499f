// What the open graph plays: the codecs read from the connection types of
// the platform's demultiplexer and decoder pins, and a report of every
// filter and pin of the graph.
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "fenwold.h"
#include "fenwold_codec.h"

namespace {

// Filters whose pins tell the codecs, searched in this order; a later row
// overrides an earlier one. Null: the row has no such pin.
struct CodecFilterRow {
  // Has to match the filter's name in the graph, since FindFilterByName is the only lookup.
  const wchar_t* filter;
  const wchar_t* videoPin;
  const wchar_t* audioPin;
};

// Row order is priority: when a demultiplexer pin and a decoder pin both give a usable format, the
// decoder's row comes later and its name stays. Moving a row can therefore change the codec
// reported for the same file. A row whose filter or pin is absent leaves the earlier result alone.
const CodecFilterRow CodecFilterTable[] = {
    {L"Alchemy AVI Demux Filter", L"Video 0", L"Audio 1"},
    {L"Alchemy MPEG-4 Demux Filter", L"Video", L"Audio"},
    {L"Alchemy Program Stream Demux Filter", L"Video", L"Audio"},
    {L"MPEG-I Stream Splitter", L"Video", L"Audio"},
    {L"Alchemy MP3 Decoder Filter", nullptr, L"Output"},
    {L"Alchemy WMA Decoder Filter", nullptr, L"Output"},
    {L"Alchemy MPEG AAC Decoder Filter", nullptr, L"Output"},
    {L"Alchemy AC3 Decoder Filter", nullptr, L"Output"},
    {L"ASF ICM Handler", L"Output", nullptr},
    {L"ASF ACM Handler", nullptr, L"Output"},
};

// GraphInfoReport applies this after adding the codec lines, so a very long graph text loses those
// lines first.
const size_t kGraphInfoMax = 1023;  // characters of the graph report

// Copies text into a buffer of size characters, cut to fit and terminated.
void CopyBounded(wchar_t* out, int size, const wchar_t* text) {
  // Nothing is written to a null or empty buffer. Otherwise one place is kept for the terminator:
  // with size 5, "WaveFormatEx(1)" becomes "Wave".
  if (out == nullptr || size <= 0) return;
  int n = 0;
  for (; n < size - 1 && text[n] != L'\0'; ++n) out[n] = text[n];
  out[n] = L'\0';
}

// The pin of filter named name, or null (the others are released).
IPin* FindPinByName(IBaseFilter* filter, const wchar_t* name) {
  if (name == nullptr) return nullptr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
  pins->Reset();
  IPin* found = nullptr;
  IPin* pin = nullptr;
  ULONG fetched = 0;
  // The test of found comes first, so after a match Next is not called again and cannot replace
  // the pin being returned.
  while (found == nullptr && pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
    PIN_INFO info{};
    if (SUCCEEDED(pin->QueryPinInfo(&info))) {
      // QueryPinInfo adds a reference to the owning filter, which would leak if it were not
      // released here.
      if (info.pFilter != nullptr) info.pFilter->Release();
      info.achName[MAX_PIN_NAME - 1] = L'\0';
      if (std::wcscmp(info.achName, name) == 0) {
        // The reference taken by Next passes to the caller, who must release it; continue skips
        // the Release below.
        found = pin;
        continue;
      }
    }
    pin->Release();
  }
  pins->Release();
  return found;
}

std::wstring AudioFormatName(WORD tag) {
  switch (tag) {
    case WAVE_FORMAT_DOLBY_AC3:
      return L"AC3";
    case WAVE_FORMAT_MPEGLAYER3:
      return L"MP3";
    case WAVE_FORMAT_MPEG:
      return L"MPEG Audio";
    case WAVE_FORMAT_WMAUDIO2:
      return L"WMA";
    case WAVE_FORMAT_AAC:
      return L"AAC";
    default:
      // Other tags are shown in decimal, so tag 0x0160 reads "WaveFormatEx(352)".
      return L"WaveFormatEx(" + std::to_wstring(tag) + L")";
  }
}

}  // namespace

// Both strings start empty, so nothing remains from an earlier file, but *videoBitrate keeps its
// old value unless a VIDEOINFOHEADER is found.
HRESULT ReadCodecInfo(IGraphBuilder* graph, std::wstring* video, std::wstring* audio, DWORD* videoBitrate) {
  video->clear();
  audio->clear();
  for (const CodecFilterRow& row : CodecFilterTable) {
    IBaseFilter* filter = nullptr;
    if (FAILED(graph->FindFilterByName(row.filter, &filter)) || filter == nullptr) continue;
    if (IPin* pin = FindPinByName(filter, row.videoPin)) {
      // Zeroed so that FreeMediaType below has nothing to free when the pin is not connected and
      // ConnectionMediaType fails.
      AM_MEDIA_TYPE mt{};
      if (SUCCEEDED(pin->ConnectionMediaType(&mt)) && mt.pbFormat != nullptr) {
        if (mt.formattype == FORMAT_MPEGVideo) {
          *video = L"MPEG-1";
        } else if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
          const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
          *videoBitrate = vih->dwBitRate;
          char code[5] = {};
          // The code is stored low byte first: 0x44495658 gives 'X', 'V', 'I', 'D'.
          for (int i = 0; i < 4; ++i) code[i] = static_cast<char>((vih->bmiHeader.biCompression >> (8 * i)) & 0xFF);
          wchar_t wide[5] = {};
          // Given an explicit length, the call adds no terminator, so the next line does. A
          // biCompression of 0 makes an empty code; the call then returns 0 and the name is empty.
          int n = MultiByteToWideChar(CP_ACP, 0, code, static_cast<int>(std::strlen(code)), wide, 4);
          wide[n > 0 ? n : 0] = L'\0';
          *video = wide;
        }
      }
      FreeMediaType(mt);
      pin->Release();
    }
    if (IPin* pin = FindPinByName(filter, row.audioPin)) {
      // The tag is the first member of WAVEFORMATEX, so two bytes of format are enough to read it.
      AM_MEDIA_TYPE mt{};
      if (SUCCEEDED(pin->ConnectionMediaType(&mt)) && mt.pbFormat != nullptr && mt.formattype == FORMAT_WaveFormatEx &&
          mt.cbFormat >= sizeof(WORD)) {
        *audio = AudioFormatName(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wFormatTag);
      }
      FreeMediaType(mt);
      pin->Release();
    }
    filter->Release();
  }
  // One known codec is enough: a song without video gives S_OK and an empty video name.
  return video->empty() && audio->empty() ? E_FAIL : S_OK;
}

bool FilterGraphText(IGraphBuilder* graph, std::wstring* text) {
  IEnumFilters* filters = nullptr;
  if (FAILED(graph->EnumFilters(&filters)) || filters == nullptr) return false;
  text->clear();
  IBaseFilter* filter = nullptr;
  ULONG fetched = 0;
  // The pin loop below shares fetched; that works because Next sets it again before each test
  // here.
  while (filters->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
    FILTER_INFO info{};
    // A filter that cannot be queried ends the list, yet the result is still true with the text
    // gathered so far.
    if (FAILED(filter->QueryFilterInfo(&info))) {
      filter->Release();
      break;
    }
    // QueryFilterInfo adds a reference to the graph, which has to be given back for each filter.
    if (info.pGraph != nullptr) info.pGraph->Release();
    info.achName[MAX_FILTER_NAME - 1] = L'\0';
    *text += info.achName;
    *text += L"\n";
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins != nullptr) {
      IPin* pin = nullptr;
      while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        PIN_INFO pi{};
        if (SUCCEEDED(pin->QueryPinInfo(&pi))) {
          if (pi.pFilter != nullptr) pi.pFilter->Release();
          pi.achName[MAX_PIN_NAME - 1] = L'\0';
          *text += L" - ";
          *text += pi.achName;
          *text += pi.dir == PINDIR_OUTPUT ? L" (out)\n" : L" (in)\n";
        }
        pin->Release();
      }
      pins->Release();
    }
    *text += L"\n";
    filter->Release();
  }
  filters->Release();
  return true;
}

HRESULT TFenwold::GetMediaCodecInfo(wchar_t* video, int videoSize, wchar_t* audio, int audioSize) {
  // Emptied before the graph is checked, so the caller can read both buffers even after
  // E_NOINTERFACE.
  CopyBounded(video, videoSize, L"");
  CopyBounded(audio, audioSize, L"");
  if (m_pGraph == nullptr) return E_NOINTERFACE;
  std::wstring v, a;
  HRESULT hr = ReadCodecInfo(m_pGraph, &v, &a, &m_dwVideoBitrate);
  CopyBounded(video, videoSize, v.c_str());
  CopyBounded(audio, audioSize, a.c_str());
  return hr;
}

std::wstring GraphInfoReport(std::wstring graphText, const wchar_t* video, const wchar_t* audio) {
  if (video != nullptr && audio != nullptr) {
    graphText += L"\nVideo Codec: ";
    graphText += video;
    graphText += L"\nAudio Codec: ";
    graphText += audio;
  }
  if (graphText.size() > kGraphInfoMax) graphText.resize(kGraphInfoMax);
  return graphText;
}

// The graph text is read first: if that fails, the caller's buffers stay untouched. Otherwise they
// are filled as by GetMediaCodecInfo, besides being shown.
void TFenwold::ShowFilterGraphInfo(wchar_t* video, int videoSize, wchar_t* audio, int audioSize) {
  if (m_pGraph == nullptr) return;
  std::wstring text;
  if (!FilterGraphText(m_pGraph, &text)) return;
  const bool known = SUCCEEDED(GetMediaCodecInfo(video, videoSize, audio, audioSize));
  // GetMediaCodecInfo does not write to a null or zero-sized buffer, so an empty string stands in
  // for it.
  const wchar_t* v = video != nullptr && videoSize > 0 ? video : L"";
  const wchar_t* a = audio != nullptr && audioSize > 0 ? audio : L"";
  // Null names make GraphInfoReport leave out the codec lines when neither codec is known.
  text = GraphInfoReport(std::move(text), known ? v : nullptr, known ? a : nullptr);
  MessageBox(m_hOwner, text.c_str(), L"FilterGraph Info", MB_ICONINFORMATION);
}
