// The DirectShow view: the viewer thread and window, requests and their
// generations, building, running and releasing the graph, graph events,
// volume, video rectangle, video off and the key colour.
#include "dshow_view.h"

#include <pl_dshow.h>

#include "dshow_view_math.h"
#include "nx3420_driver.h"
#include "nxlib.h"
#include "nxlib_trace.h"
#include "shared/nx_demux.h"

namespace {

// Plays the broadcast stream through a DirectShow graph owned by a dedicated viewer thread.
// Requests from other threads are stored by PostCommand and announced to the viewer window, whose
// thread then runs OnStart or OnStop. Those build or release the graph under the graph lock, while
// the small state lock guards the stored command. graphState tells how far things are: 0 no
// viewer, 1 idle, 2 graph opened, 3 running. Graph events return to the same window and go on as
// NX messages. libnx_dshow_Init must come before any request, and libnx_dshow_destroy joins the
// thread.
struct ViewState {
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaEventEx* events = nullptr;
  IVideoWindow* video = nullptr;
  IBasicAudio* audio = nullptr;
  // The demultiplexer filter; api below is a second interface on the same object, released
  // separately.
  IBaseFilter* demux = nullptr;
  INxDemux* api = nullptr;
  volatile LONG graphState = 0;
  // Set by the viewer thread once its window exists; libnx_dshow_Init polls it as the sign of
  // success.
  HWND viewer = nullptr;
  HANDLE thread = nullptr;
  HWND owner = nullptr;
  COLORREF key = RGB(255, 0, 255);
  // pending is the command not yet taken (0 none, 1 start, 2 stop). latest is cleared just before
  // a graph is built, so a nonzero value during the build means a newer command has come in.
  volatile LONG playWanted = 0, keepPlaying = 0, pending = 0, latest = 0;
  // OnStart copies the requested generation to the served one; NewestRequest compares the two.
  volatile LONG requestGeneration = 0, servedGeneration = 0;
  volatile LONG destroyVideo = 0, videoOff = 0, exitFlag = 0, userExit = 0;
  // Level from 0 to 1000, kept here so that a newly built graph can be given it.
  int32_t volume = 500;
  RECT rect{0, 0, 320, 240};
  // Tick count before which a started graph is not stopped; 0 means no wait is due.
  DWORD runDeadline = 0;
};

ViewState g_v;
CRITICAL_SECTION g_stateLock;
// Kept outside ViewState because libnx_dshow_Init resets that struct, while the lock may live on
// from an earlier round.
bool g_stateLockMade = false;

// The lock belongs to the tuner library. As a critical section it may be entered again by the
// thread that already holds it.
CRITICAL_SECTION* GraphLock() { return nxlib_GraphLock(); }

struct GraphLockHeld {
  GraphLockHeld() { EnterCriticalSection(GraphLock()); }
  ~GraphLockHeld() { LeaveCriticalSection(GraphLock()); }
};

// Clears the caller's own pointer, so a second call does nothing and later null tests hold.
template <class T>
void ReleaseRef(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

void RemoveAllFilters() {
  if (!g_v.graph) return;
  // Removing a filter makes a running enumeration stale, so each pass asks for a new one and takes
  // its first filter. The bound ends the loop even if a filter refuses to leave.
  for (int i = 0; i < 16; i++) {
    IEnumFilters* list = nullptr;
    if (FAILED(g_v.graph->EnumFilters(&list)) || !list) return;
    IBaseFilter* f = nullptr;
    ULONG got = 0;
    HRESULT hr = list->Next(1, &f, &got);
    list->Release();
    if (hr != S_OK || got != 1 || !f) return;
    nxlib_Trace("NxLib> Filter= ref=%d\n", i);
    g_v.graph->RemoveFilter(f);
    f->Release();
  }
}

// Stops the graph: output off first, then the graph itself.
HRESULT StopGraph() {
  // With no control interface there is nothing to stop, and S_OK ends the retry loop in
  // ReleaseGraphLocked at once.
  if (!g_v.control) return S_OK;
  if (g_v.api) g_v.api->SetOutputMode(0);
  return g_v.control->Stop();
}

// Caller holds the graph lock.
void ReleaseGraphLocked() {
  // Makes repeated calls harmless and keeps CoUninitialize below paired with the CoInitializeEx of
  // a successful CreateGraph.
  if (!g_v.graph) return;
  // Ends new notifications before the interface goes. A message already queued finds events null
  // in OnGraphEvent and is dropped.
  if (g_v.events) g_v.events->SetNotifyWindow(0, 0, 0);
  ReleaseRef(g_v.events);
  nxlib_Trace("NxLib> DShow: release...begin\n");
  if (g_v.runDeadline) {
    // The signed difference stays right when the tick count wraps: deadline 0x100 and now
    // 0xFFFFFF00 give 512 ms. A graph released 500 ms after its start waits the remaining 1500 ms.
    LONG wait = (LONG)(g_v.runDeadline - GetTickCount());
    if (wait > 0) Sleep(wait > 3000 ? 3000 : (DWORD)wait);
    g_v.runDeadline = 0;
  }
  // Up to 50 tries with 200 ms between them, so about ten seconds with the graph lock held; after
  // that the release goes on regardless.
  for (int i = 0; i < 50 && FAILED(StopGraph()); i++) Sleep(200);
  if (g_v.video) {
    // The video window is hidden and detached from the viewer while its interface is still there,
    // since a renderer window must not keep an owner past the graph's release.
    g_v.video->put_Visible(OAFALSE);
    g_v.video->put_Owner(0);
  }
  ReleaseRef(g_v.control);
  ReleaseRef(g_v.audio);
  ReleaseRef(g_v.video);
  ReleaseRef(g_v.api);
  if (g_v.demux) g_v.graph->RemoveFilter(g_v.demux);
  ReleaseRef(g_v.demux);
  RemoveAllFilters();
  // The graph goes last, after the interfaces obtained from it and the filters inside it.
  ReleaseRef(g_v.graph);
  CoUninitialize();
  nxlib_Trace("NxLib> DShow: Released, directshow filter graph...\n");
}

void PostNx(int code) { nxlib_PostNxMessage(code, 0); }

// False once a newer request has been set but not yet served. With 5 requested and 4 served,
// "ready" events of the old graph are held back.
bool NewestRequest() { return g_v.requestGeneration == g_v.servedGeneration; }

// On success COM stays initialised until ReleaseGraphLocked; on failure everything is undone here,
// since that function returns early without a graph.
HRESULT CreateGraph() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&g_v.graph);
  if (SUCCEEDED(hr)) hr = g_v.graph->QueryInterface(IID_IMediaControl, (void**)&g_v.control);
  if (SUCCEEDED(hr)) hr = g_v.graph->QueryInterface(IID_IMediaEventEx, (void**)&g_v.events);
  if (FAILED(hr)) {
    nxlib_Trace("NxLib> DShow: Create Filter...........failed.\n");
    ReleaseRef(g_v.events);
    ReleaseRef(g_v.control);
    ReleaseRef(g_v.graph);
    CoUninitialize();
    return hr;
  }
  g_v.events->SetNotifyWindow((OAHWND)g_v.viewer, WM_GRAPH_NOTIFY, 0);
  // These two are optional: a failure leaves the pointer null, and the users of video and audio
  // test for that.
  g_v.graph->QueryInterface(IID_IVideoWindow, (void**)&g_v.video);
  g_v.graph->QueryInterface(IID_IBasicAudio, (void**)&g_v.audio);
  return S_OK;
}

// Renders the pin with zero-based index n; OpenGraph takes 0 for video and 1 for audio. Each pin
// passed on the way is released, for n = 1 the first one. With too few pins, pin is null after the
// loop and the result is E_FAIL.
HRESULT RenderPin(int n) {
  IEnumPins* pins = nullptr;
  if (FAILED(g_v.demux->EnumPins(&pins)) || !pins) return E_FAIL;
  IPin* pin = nullptr;
  ULONG got = 0;
  HRESULT hr = E_FAIL;
  for (int i = 0; i <= n; i++) {
    if (pin) pin->Release();
    pin = nullptr;
    if (pins->Next(1, &pin, &got) != S_OK) break;
  }
  pins->Release();
  if (!pin) return E_FAIL;
  hr = g_v.graph->Render(pin);
  pin->Release();
  return hr;
}

// Caller holds the graph lock.
HRESULT OpenGraph() {
  // May fail with a half-built graph left in g_v; OnStart then releases it.
  nxlib_Trace("NxLib> DSHOW_OPEN()\n");
  ReleaseGraphLocked();
  HRESULT hr = CreateGraph();
  if (FAILED(hr)) return E_FAIL;
  libnx_dshow_SetThreadPriorities(151);
  // The filter has to be in the graph before its pins can be rendered.
  hr = CoCreateInstance(CLSID_NxTsDemux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&g_v.demux);
  if (SUCCEEDED(hr)) hr = g_v.graph->AddFilter(g_v.demux, NX_DEMUX_FILTER_NAME);
  if (SUCCEEDED(hr)) hr = g_v.demux->QueryInterface(IID_INxDemux, (void**)&g_v.api);
  if (FAILED(hr)) {
    nxlib_Trace("FAILED(hr=0x%x) in \n", (unsigned)hr);
  } else {
    nxlib_Trace("NxLib> Check: DMB/DAB Stream...\n");
    // A command that arrived since OnStart cleared latest ends the build here, before the stream
    // check.
    hr = g_v.latest != 0 ? E_FAIL : g_v.api->CheckStream(0);
  }
  if (FAILED(hr)) {
    PostNx(NX_MSG_SVC_WEAK_SIGNAL);
    nxlib_Trace("\nNxLib> DMB directshow open/connect...failed.\n");
    RemoveAllFilters();
    return hr;
  }
  if (g_nxdb.settings.useCapture) g_v.api->SetCaptureMode(1, 0, 0);
  // A missing picture is only traced, while missing sound fails the open, so a service with audio
  // alone can play.
  if (FAILED(RenderPin(0))) nxlib_Trace("NxLib> DShow: connect video...failed.\n");
  hr = RenderPin(1);
  if (FAILED(hr)) {
    nxlib_Trace("NxLib> DShow: connect audio...failed.\n");
    return hr;
  }
  LONG visible = 0;
  // The graph hands out this interface even with no video renderer in it; E_NOINTERFACE from a
  // call tells that case.
  if (g_v.video && g_v.video->get_Visible(&visible) != E_NOINTERFACE) {
    g_v.video->put_Owner((OAHWND)g_v.viewer);
    g_v.video->put_WindowStyle(0x46000000);
  }
  // The output mode lives in the demultiplexer, which is new for each graph, so an earlier
  // DisableVideo is applied again.
  if (g_v.videoOff) g_v.api->SetOutputMode(1);
  return S_OK;
}

// The position is relative to the viewer window, which owns the video window. The forwarded
// WM_MOVE lets the renderer update its place.
HRESULT SetSize(LONG left, LONG top, LONG width, LONG height) {
  nxlib_Trace("NxLib> SetSize: %dx%d (%dx%d) : %d\n", left, top, width, height, g_v.video ? 1 : 0);
  if (!g_v.video) return E_FAIL;
  HRESULT hr = g_v.video->SetWindowPosition(left, top, width, height);
  g_v.video->NotifyOwnerMessage((OAHWND)g_v.viewer, WM_MOVE, 0, 0);
  return hr;
}

HRESULT RunGraph() {
  nxlib_Trace("NxLib> DSHOW_PLAY()\n");
  if (g_v.graphState < 2) return 0;
  if (!g_v.graph || !g_v.control) return E_ABORT;
  // Placed before Run so that the first picture appears in the wanted rectangle.
  SetSize(g_v.rect.left, g_v.rect.top, g_v.rect.right - g_v.rect.left, g_v.rect.bottom - g_v.rect.top);
  HRESULT hr = g_v.control->Run();
  // ReleaseGraphLocked waits for this, so a graph is not stopped within two seconds of being run.
  g_v.runDeadline = GetTickCount() + 2000;
  // A sum that wraps to exactly 0 would read as "no deadline", so it is moved by one millisecond.
  if (!g_v.runDeadline) g_v.runDeadline = 1;
  return hr;
}

// Caller holds the graph lock.
HRESULT Play() {
  // Moves graphState from 1 through 2 to 3. OnGraphEvent ignores events until 3, and a failure
  // leaves the state below that for OnStart to reset.
  libnx3420_reset_buffer();
  InterlockedExchange(&g_v.graphState, 1);
  if (FAILED(OpenGraph())) return E_FAIL;
  InterlockedExchange(&g_v.graphState, 2);
  nxlib_Trace("NxLib> DShow Play...\n");
  HRESULT hr = RunGraph();
  // A command that came in while the graph was starting counts as a failure too, so the caller
  // releases the graph.
  if (FAILED(hr) || g_v.latest != 0) return E_FAIL;
  InterlockedExchange(&g_v.graphState, 3);
  return S_OK;
}

HRESULT ApplyVolume() {
  LONG db = DShowVolumeForLevel(g_v.volume);
  // Does not wait, since a build or release can hold the lock for seconds. A level missed here is
  // applied by OnStart after the next successful start.
  if (!TryEnterCriticalSection(GraphLock())) return E_FAIL;
  nxlib_Trace("NxLib> SetVolume(%d), state=%d, lock=%d\n", db, (int)g_v.graphState, 1);
  HRESULT hr = (g_v.graphState > 1 && g_v.audio) ? g_v.audio->put_Volume(db) : E_FAIL;
  LeaveCriticalSection(GraphLock());
  return hr;
}

// Releases the old graph, pauses, checks that playing is still wanted and builds a new one. A
// failed attempt is repeated by posting a new start, not by looping, so the window can handle
// other messages in between.
void OnStart() {
  // Without a signal the start is tried again later only in keep-playing mode; otherwise the wish
  // to play is dropped.
  if (nxlib_GetSnr() == 0) {
    if (g_v.keepPlaying) {
      libnx_dshow_RequestStart();
      Sleep(200);
    } else {
      InterlockedExchange(&g_v.playWanted, 0);
    }
    return;
  }
  nxlib_Trace("NxLib> CMD_EVENT: Start...\n");
  InterlockedExchange(&g_v.servedGeneration, g_v.requestGeneration);
  {
    GraphLockHeld lock;
    ReleaseGraphLocked();
  }
  // Slept outside the lock, so other threads can still reach the graph lock and post commands;
  // that is why the flags are read again afterwards.
  Sleep(1000);
  if (!g_v.playWanted) return;
  if (g_v.destroyVideo || g_v.exitFlag) {
    InterlockedExchange(&g_v.playWanted, 0);
    return;
  }
  EnterCriticalSection(&g_stateLock);
  // A stop that came in during the pause cancels this start, unless keep-playing is on. Clearing
  // latest in the same locked step ensures that a command posted later is seen by the build.
  if ((g_v.pending == 2 || g_v.latest == 2) && !g_v.keepPlaying) g_v.playWanted = 0;
  g_v.latest = 0;
  LeaveCriticalSection(&g_stateLock);
  if (!g_v.playWanted) return;
  HRESULT hr;
  {
    GraphLockHeld lock;
    hr = Play();
  }
  if (SUCCEEDED(hr)) {
    ApplyVolume();
    return;
  }
  {
    GraphLockHeld lock;
    ReleaseGraphLocked();
    InterlockedExchange(&g_v.graphState, 1);
    // When a stop interrupted the build, the wish is dropped so that the code below does not ask
    // for another start.
    if (g_v.latest == 2 && !g_v.keepPlaying) InterlockedExchange(&g_v.playWanted, 0);
  }
  if (g_v.playWanted) {
    if (g_v.userExit)
      nxlib_Trace("NxLib> libnx_dshow_user_exit : TRUE\n");
    else
      libnx_dshow_RequestStart();
  }
  Sleep(100);
}

void OnStop() {
  nxlib_Trace("NxLib> CMD_EVENT: Stop...\n");
  if (g_v.graph) {
    GraphLockHeld lock;
    ReleaseGraphLocked();
    InterlockedExchange(&g_v.graphState, 1);
  }
  EnterCriticalSection(&g_stateLock);
  // A start posted after this stop leaves pending at 1, so playWanted survives and no "stopped"
  // message is sent for a graph about to be rebuilt.
  if ((g_v.pending == 0 || g_v.pending == 2) && !g_v.keepPlaying) g_v.playWanted = 0;
  LeaveCriticalSection(&g_stateLock);
  if (!g_v.playWanted) {
    libnx_dshow_SetThreadPriorities(251);
    PostNx(NX_MSG_GRAPH_STOPPED);
  }
}

// The "ready" events are passed on only for the newest request; signal, restart and empty-data
// events are passed on for any.
void OnDemuxEvent(LONG sub, LONG_PTR p2) {
  nxlib_Trace("NxLib> DShow EC_NXDEMUX_EVENT event(%d)\n", sub);
  switch (sub) {
    case NXDEMUX_EVENT_VIDEO_READY:
      if (NewestRequest()) PostNx(NX_MSG_VIDEO_READY);
      break;
    case NXDEMUX_EVENT_RESTART_STREAM:
      // Old data is dropped from the driver's buffer before the posted start rebuilds the graph.
      libnx3420_reset_buffer();
      libnx_dshow_RequestStart();
      break;
    case NXDEMUX_EVENT_CAPTURE_READY:
      nxlib_Trace("NxLib>EC_NXDEMUX_EVENT_CAPTURE_READY \n");
      if (NewestRequest()) PostNx(NX_MSG_CAPTURE_READY);
      break;
    case NXDEMUX_EVENT_CAPTION_READY:
      nxlib_Trace("NxLib>EC_NXDEMUX_EVENT_CAPTION_READY \n");
      if (NewestRequest()) PostNx(NX_MSG_CAPTION_READY);
      break;
    case NXDEMUX_EVENT_AUDIO_READY:
      if (NewestRequest()) PostNx(NX_MSG_AUDIO_READY);
      break;
    case NXDEMUX_EVENT_SIGNAL:
      PostNx(p2 ? NX_MSG_SVC_WEAK_SIGNAL : NX_MSG_SVC_GOOD_SIGNAL);
      break;
    case NXDEMUX_EVENT_RESTART_NEEDED:
      PostNx(NX_MSG_RESTART_CHANNEL);
      break;
    case NXDEMUX_EVENT_EMPTY_DATA:
      PostNx(NX_MSG_EMPTY_DATA);
      break;
    case NXDEMUX_EVENT_SLS_READY:
      nxlib_Trace("NxLib>EC_NXDEMUX_EVENT_DAB_SLS_READY \n");
      if (NewestRequest()) PostNx(NX_MSG_DAB_SLS_READY);
      break;
    default:
      break;
  }
}

// One notification can stand for several events, so the queue is read until GetEvent, with a
// timeout of 0, fails.
void OnGraphEvent() {
  for (;;) {
    // When the lock is busy the events stay queued in the graph until a later notification.
    if (g_v.graphState <= 2 || !TryEnterCriticalSection(GraphLock())) return;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    HRESULT hr = g_v.events ? g_v.events->GetEvent(&code, &p1, &p2, 0) : E_ABORT;
    if (SUCCEEDED(hr)) g_v.events->FreeEventParams(code, p1, p2);
    // Left before the event is handled, so OnDemuxEvent and nxlib_StopChannel run without this
    // function's hold on the lock.
    LeaveCriticalSection(GraphLock());
    if (FAILED(hr)) return;
    if (code == EC_USERABORT) {
      nxlib_Trace("NxLib> DShow EC_USERABORT  event...\n");
      nxlib_StopChannel();
      return;
    }
    if (code == EC_NXDEMUX_EVENT)
      OnDemuxEvent((LONG)p1, p2);
    else
      nxlib_Trace("NxLib> DShow event (%08lX)\n", (unsigned long)code);
  }
}

// Runs on the viewer thread, so a start blocks all other messages of this window for a second or
// more.
LRESULT CALLBACK ViewerWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE: {
      {
        // The graph goes before the window, because the video window is owned by it.
        GraphLockHeld lock;
        ReleaseGraphLocked();
        InterlockedExchange(&g_v.graphState, 1);
        InterlockedExchange(&g_v.playWanted, 0);
      }
      DestroyWindow(hwnd);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
      // Posted, not sent, so the viewer never waits for the owner's thread.
      if (g_v.owner) PostMessage(g_v.owner, msg, wp, lp);
      return 0;
    case CMD_EVENT: {
      EnterCriticalSection(&g_stateLock);
      LONG command = g_v.pending;
      // Taken and cleared in one locked step. Two quick requests post two messages but leave one
      // command; the second message finds 0 and does nothing.
      g_v.pending = 0;
      LeaveCriticalSection(&g_stateLock);
      if (command == 1) OnStart();
      if (command == 2) OnStop();
      return 0;
    }
    case WM_GRAPH_NOTIFY:
      OnGraphEvent();
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// Returns without setting viewer when the class or window cannot be made; libnx_dshow_Init notices
// that the thread has ended.
DWORD WINAPI ViewerThread(LPVOID) {
  nxlib_Trace("NxLib> Create: directshow window...!\n");
  WNDCLASS wc{};
  wc.lpfnWndProc = ViewerWndProc;
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  wc.lpszClassName = L"NxDShowViewerCtrl";
  // The class stays registered after a viewer ends, so "already exists" is expected on a second
  // start.
  if (!RegisterClass(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    nxlib_Trace("NxLib> RegisterClass Failed! Error=0x%x\n", (unsigned)GetLastError());
    nxlib_Trace("NxLib> Create: directshow window...failed.\n");
    return 0;
  }
  HWND w =
      CreateWindowEx(WS_EX_TOOLWINDOW, L"NxDShowViewerCtrl", L"NxDShowViewerCtrl", WS_POPUP, 0, 0,
                     GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
  if (!w) {
    nxlib_Trace("NxLib> Failed to create the main window! Error=0x%x\n", (unsigned)GetLastError());
    nxlib_Trace("NxLib> Create: directshow window...failed.\n");
    return 0;
  }
  // Set before viewer is published, since libnx_dshow_Init returns as soon as it sees the window.
  InterlockedExchange(&g_v.graphState, 1);
  g_v.viewer = w;
  nxlib_Trace("NxLib> directshow window...ready\n");
  CeSetThreadPriority(GetCurrentThread(), 248);
  MSG msg;
  // exitFlag is tested before each wait; the WM_CLOSE from libnx_dshow_destroy wakes a wait
  // already begun.
  while (!g_v.exitFlag && GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  {
    // The loop can end on exitFlag before WM_CLOSE is handled, so the graph may still be there.
    GraphLockHeld lock;
    ReleaseGraphLocked();
  }
  InterlockedExchange(&g_v.graphState, 1);
  InterlockedExchange(&g_v.playWanted, 0);
  // WM_CLOSE may already have destroyed the window; if not, it must happen here, as only the
  // creating thread can do it.
  if (IsWindow(w)) DestroyWindow(w);
  InterlockedExchange(&g_v.graphState, 0);
  nxlib_Trace("NxLib> DMB: DirectShow Thread ended. !!!!!!\r\n\r\n\n");
  return 0;
}

// The newest command replaces one not yet taken, so a start followed quickly by a stop runs only
// the stop.
void PostCommand(LONG command) {
  EnterCriticalSection(&g_stateLock);
  g_v.latest = command;
  g_v.pending = command;
  if (command == 1) g_v.playWanted = 1;
  LeaveCriticalSection(&g_stateLock);
  if (g_v.viewer) PostMessage(g_v.viewer, CMD_EVENT, command, 0);
}

}  // namespace

HWND libnx_dshow_Init(HWND owner) {
  if (!owner) return nullptr;
  libnx_dshow_SetThreadPriorities(151);
  // Drops every handle and pointer without releasing it, so an earlier viewer must have been
  // destroyed first.
  g_v = ViewState{};
  if (!g_stateLockMade) {
    InitializeCriticalSection(&g_stateLock);
    g_stateLockMade = true;
  }
  g_v.key = libnx_dshow_GetKeyColor(0, 0);
  g_v.owner = owner;
  g_v.thread = CreateThread(nullptr, 0, ViewerThread, nullptr, 0, nullptr);
  if (!g_v.thread) return nullptr;
  // At most 60 waits of 50 ms, three seconds in all, cut short when the thread ends early.
  for (int waited = 0; waited < 3000 && !g_v.viewer && !g_v.exitFlag; waited += 50) {
    if (WaitForSingleObject(g_v.thread, 50) == WAIT_OBJECT_0) break;
  }
  if (!g_v.viewer) {
    // Sets exitFlag and joins, so a thread that makes its window late leaves its loop at once.
    libnx_dshow_destroy();
    return nullptr;
  }
  return g_v.viewer;
}

// May be called again: thread and viewer are null after the first time, so nothing is waited for.
void libnx_dshow_destroy() {
  nxlib_Trace("NxLib> Func:%s %s:%d\n", "libnx_dshow_destroy", "libnxdmb_dshow_view", 762);
  if (!g_stateLockMade) return;
  if (g_v.graph) libnx_dshow_RequestStop();
  EnterCriticalSection(&g_stateLock);
  // A nonzero latest makes a build in progress give up at its next check, which shortens the wait
  // below.
  g_v.latest = 1;
  LeaveCriticalSection(&g_stateLock);
  InterlockedExchange(&g_v.exitFlag, 1);
  if (g_v.viewer) PostMessage(g_v.viewer, WM_CLOSE, 0, 0);
  // The thread is joined before anything it uses goes away.
  if (g_v.thread) {
    // The viewer thread needs the graph lock to finish, so a caller that holds it, or the viewer
    // thread itself, would wait forever here.
    WaitForSingleObject(g_v.thread, INFINITE);
    CloseHandle(g_v.thread);
  }
  g_v.thread = nullptr;
  g_v.viewer = nullptr;
}

void libnx_dshow_RequestStart() { PostCommand(1); }
void libnx_dshow_RequestStop() { PostCommand(2); }

// Success means only that the request was accepted; while destroyVideo is set nothing is started.
HRESULT DSHOW_PLAY_DMB() {
  nxlib_Trace("NxLib> DSHOW_PLAY_DMB()\n");
  if (!g_v.thread) return E_FAIL;
  if (!g_v.destroyVideo) libnx_dshow_RequestStart();
  return 0;
}

// Answers only for a running graph and fails at once when the lock is busy; flags is written only
// on success.
HRESULT DSHOW_DEMUX_GET_STREAM_READY(DWORD* flags) {
  nxlib_Trace("NxLib> DSHOW_DEMUX_GET_STREAM_READY\n");
  if (!TryEnterCriticalSection(GraphLock())) return E_FAIL;
  HRESULT hr = E_FAIL;
  if (g_v.graphState == 3 && g_v.api) {
    DWORD out = 0;
    hr = g_v.api->Control(NXDEMUX_CTRL_STREAM_READY, nullptr, 0, &out, sizeof(out));
    if (SUCCEEDED(hr) && flags) *flags = out;
    nxlib_Trace("NxLib> DSHOW_DEMUX_GET_STREAM_READY ret=%lu\n", (unsigned long)out);
  }
  LeaveCriticalSection(GraphLock());
  return hr;
}

// A negative level keeps the stored one and just applies it again. The new level is stored even
// when E_FAIL comes back.
HRESULT libnx_dshow_SetVolumeLevel(int32_t level) {
  if (level > 1000) level = 1000;
  if (level >= 0) g_v.volume = level;
  return ApplyVolume();
}

HRESULT DisableVideo(int32_t off) {
  nxlib_Trace("NxLib> DisableVideo(%d)...filter(%d)\n", off, g_v.api ? 1 : 0);
  // Stored first, so a graph opened later honours it even if no attempt below succeeds.
  InterlockedExchange(&g_v.videoOff, off);
  HRESULT hr = E_FAIL;
  // Eleven tries, 100 ms apart, for a graph still starting; with no graph the function returns
  // E_FAIL at once.
  for (int waited = 0; waited <= 1000 && g_v.graph; waited += 100) {
    if (TryEnterCriticalSection(GraphLock())) {
      if (g_v.graphState < 3)
        hr = E_FAIL;
      else if (g_v.graph && g_v.control && g_v.demux && g_v.api)
        hr = g_v.api->SetOutputMode(off ? 1 : 2);
      else
        hr = E_ABORT;
      LeaveCriticalSection(GraphLock());
      if (SUCCEEDED(hr)) break;
    }
    Sleep(100);
  }
  return hr;
}

HRESULT DestroyVideo(int32_t) {
  InterlockedExchange(&g_v.destroyVideo, 1);
  // Assumed when the lock is busy, as the graph may then be under construction. Either way the
  // "stopped" message follows: from OnStop after the posted stop, or from here when nothing was to
  // play.
  bool wanted = true;
  if (TryEnterCriticalSection(GraphLock())) {
    wanted = g_v.playWanted != 0;
    LeaveCriticalSection(GraphLock());
  }
  // Must be off before the stop is handled, or OnStop would keep playWanted set.
  InterlockedExchange(&g_v.keepPlaying, 0);
  if (wanted) {
    libnx_dshow_RequestStop();
  } else {
    libnx_dshow_SetThreadPriorities(251);
    PostNx(NX_MSG_GRAPH_STOPPED);
  }
  return 0;
}

int libnx_dshow_SetVideoRect(const RECT* rect) {
  // A null rect uses the stored one again. The clamped result is kept, so RunGraph can apply it
  // even if no graph exists now.
  RECT r = ClampVideoRect(rect ? *rect : g_v.rect, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  g_v.rect = r;
  GraphLockHeld lock;
  SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return 0;
}

COLORREF libnx_dshow_GetKeyColor(int keep, COLORREF value) {
  if (keep) return value;
  HDC dc = GetDC(nullptr);
  uint32_t out[2] = {0, 0};
  int r = ExtEscape(dc, 0x229C5C, 0, nullptr, sizeof(out), (LPSTR)out);
  ReleaseDC(nullptr, dc);
  nxlib_Trace("NxLib> RMI1300 keycolor=%08x mask=%08x\n", out[0], out[1]);
  // ExtEscape gives 0 when the driver does not know the call and a negative value on error; the
  // stored key then stays in use.
  if (r <= 0) return g_v.key;
  // The driver's word has red in bits 16 to 23 and blue lowest, the reverse of a COLORREF:
  // 0x00FF0010 becomes 0x001000FF.
  return RGB((out[0] >> 16) & 0xFF, (out[0] >> 8) & 0xFF, out[0] & 0xFF);
}

// Does not take the graph lock itself; the caller must hold it. State 0 is kept, so a finished
// viewer does not look idle.
void libnx_dshow_ReleaseGraph() {
  ReleaseGraphLocked();
  InterlockedExchange(&g_v.graphState, g_v.graphState ? 1 : 0);
}

void libnx_dshow_SetThreadPriorities(int32_t base) {
  nxlib_Trace("NxLauncher> Write registry........SOFTWARE\\Microsoft\\DirectShow\\ThreadPriority\n");
  HKEY key;
  DWORD disposition = 0;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\DirectShow\\ThreadPriority", 0, nullptr, 0, 0, nullptr,
                     &key, &disposition) != ERROR_SUCCESS)
    return;
  const struct {
    const wchar_t* name;
    int32_t delta;
  } values[] = {{L"Highest", -2}, {L"AboveNormal", -1}, {L"Normal", 0}, {L"BelowNormal", 1}, {L"Video", 0}};
  for (const auto& v : values) {
    // A lower number is a higher priority on Windows CE. Base 151, used for playing, gives 149 for
    // Highest and 152 for BelowNormal; base 251 is written once playing has stopped.
    DWORD d = (DWORD)(base + v.delta);
    RegSetValueEx(key, v.name, 0, REG_DWORD, (const BYTE*)&d, sizeof(d));
  }
  RegCloseKey(key);
}

int32_t libnx_dshow_GraphState() { return g_v.graphState; }

// ---- the view as the tuner library sees it ----
namespace {

// Forwards the tuner library's calls to the functions above and holds no state of its own;
// everything is in g_v.
struct DShowNxView : NxView {
  HWND Init(HWND owner) override { return libnx_dshow_Init(owner); }
  void Destroy() override { libnx_dshow_destroy(); }
  void RequestStop() override {
    // With no graph built, no stop is posted.
    if (g_v.graph) libnx_dshow_RequestStop();
  }
  HRESULT PlayDmb() override { return DSHOW_PLAY_DMB(); }
  void SetPlayWanted(int on) override { InterlockedExchange(&g_v.playWanted, on); }
  void SetKeepPlaying(int on) override { InterlockedExchange(&g_v.keepPlaying, on); }
  void SetRequestGeneration(uint32_t generation) override {
    // Generations are only compared for equality, so the change of sign does not matter.
    InterlockedExchange(&g_v.requestGeneration, (LONG)generation);
  }
  void ClearDestroyVideoMode() override { InterlockedExchange(&g_v.destroyVideo, 0); }
  int DestroyVideoMode() override { return g_v.destroyVideo; }
  void SetUserExit() override { InterlockedExchange(&g_v.userExit, 1); }
  HRESULT GetStreamReady(DWORD* flags) override { return DSHOW_DEMUX_GET_STREAM_READY(flags); }
  HRESULT SetVolumeLevel(int level) override { return libnx_dshow_SetVolumeLevel(level); }
  HRESULT DestroyVideo(int on) override { return ::DestroyVideo(on); }
  void ReleaseGraph() override { libnx_dshow_ReleaseGraph(); }
  void FreeLocks() override {
    // Call only after Destroy has joined the viewer thread, which uses this lock; the next Init
    // makes it again.
    if (!g_stateLockMade) return;
    DeleteCriticalSection(&g_stateLock);
    g_stateLockMade = false;
  }
};

DShowNxView g_nxView;

}  // namespace

// The object is static, so the caller must not delete it.
NxView* NxDShowView() { return &g_nxView; }
