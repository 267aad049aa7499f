// Fuzz target: arbitrary bytes as a media file through the whole graph:
// RenderFile (the reader's pins and media types from what FFmpeg makes of
// the bytes), the first picture, a seek to the middle (the search for the
// key picture before it reads on from where the reader lands), and a short
// play on a fast clock.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pl_comobj.h"
#include "pl_dshow.h"
#include "pl_platform.h"

namespace {

// A device root of the target's own when none is given (never ./device).
bool set_up() {
  if (!getenv("TERMINAL_ROOT")) {
    char templ[] = "/tmp/media_fuzz_XXXXXX";
    if (!mkdtemp(templ)) return false;
    pl_set_root_dir(templ);
  }
  // Terminal time runs 1000 times faster, so a play of a second takes a millisecond.
  pl_clock_set_scale(1000);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = set_up();
  if (!ready) return 0;
  const wchar_t* path = L"\\Temp\\fuzz_input.bin";
  std::string host;
  if (!pl_map_path(path, &host)) return 0;
  std::string dir = host.substr(0, host.find_last_of('/'));
  if (system(("mkdir -p '" + dir + "'").c_str()) != 0) return 0;
  std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IGraphBuilder* graph = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                 reinterpret_cast<void**>(&graph)))) {
    if (SUCCEEDED(graph->RenderFile(path, nullptr))) {
      IMediaControl* control = nullptr;
      IMediaEventEx* events = nullptr;
      graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
      graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
      OAFilterState s;
      control->Pause();
      control->GetState(2000, &s);
      IMediaSeeking* seeking = nullptr;
      if (SUCCEEDED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
        LONGLONG duration = 0;
        seeking->GetDuration(&duration);
        LONGLONG middle = duration / 2;
        seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        seeking->Release();
      }
      control->Run();
      LONG code = 0;
      LONG_PTR p1, p2;
      while (code != EC_COMPLETE && code != EC_ERRORABORT && SUCCEEDED(events->GetEvent(&code, &p1, &p2, 60000))) {
      }
      events->Release();
      control->Release();
    }
    graph->Release();
  }
  CoUninitialize();
  return 0;
}
