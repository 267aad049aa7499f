// The tuner library's core: start and release, the command slot and the
// command thread, tuning, TPEG thread control, volume and notifications.
#include <cstring>
#include <vector>

#include "nx3420_driver.h"
#include "nxlib_state.h"
#include "nxlib_trace.h"

// Shared by the callers, the command thread, the worker and the TPEG thread. The command slot
// belongs to slotLock, and the stop and state flags that cross threads are changed with
// InterlockedExchange once threads may run.
NxLibState g_nx;

namespace {

NxView g_noView;
NxMessenger* g_messenger = nxlib_WindowMessenger();
// Never null, as nxlib_SetView(nullptr) goes back to g_noView, so callers use it without a test.
NxView* g_view = &g_noView;
// Lets nxlib_ReleaseAppExit find out whether it runs on the command thread, which must leave the
// locks to nxlib_ReleaseApp.
DWORD g_cmdThreadId;

}  // namespace

void nxlib_CloseAndClear(HANDLE* h) {
  if (*h) {
    CloseHandle(*h);
    *h = nullptr;
  }
}

// The bound decides when the delay is traced, not when waiting ends: after it the wait goes on
// without limit, so on return the thread is over and its handle cleared. A thread must not join
// itself here, as it would wait forever.
void nxlib_JoinThread(HANDLE* h, DWORD boundMs, const char* what) {
  if (!*h) return;
  if (WaitForSingleObject(*h, boundMs) == WAIT_TIMEOUT) {
    nxlib_Trace("NxLib> %s: still running after %u ms, waiting", what, (unsigned)boundMs);
    WaitForSingleObject(*h, INFINITE);
  }
  nxlib_CloseAndClear(h);
}

namespace {

// The function is looked up at run time, so a system without it is left as it is instead of
// failing to load the library.
void KeepSystemAwake(int32_t on) {
  HMODULE k = LoadLibrary(L"kernel32.dll");
  if (!k) return;
  typedef DWORD (*SetStateFn)(DWORD);
  SetStateFn fn = reinterpret_cast<SetStateFn>(reinterpret_cast<void*>(GetProcAddress(k, L"SetThreadExecutionState")));
  if (fn) fn(on ? 0x80000002u : 0x80000000u);
  FreeLibrary(k);
}

// The locksMade flag makes a second call do nothing. Call it when no other thread can still enter
// either lock.
void DeleteLocks() {
  if (!g_nx.locksMade) return;
  DeleteCriticalSection(&g_nx.slotLock);
  DeleteCriticalSection(&g_nx.graphLock);
  g_nx.locksMade = false;
  g_view->FreeLocks();
}

// Runs one command at a time from the single slot. It copies the command, stops what is playing,
// and for air channels also tunes, all before it takes the command out of the slot. A newer post
// during that time therefore wins, and the older command is dropped before it plays.
DWORD WINAPI nxlib_CommandThread(LPVOID) {
  CeSetThreadPriority(GetCurrentThread(), NX_COMMAND_PRIORITY);
  g_nx.priority = NX_COMMAND_PRIORITY;
  g_nx.restartDeadline = 0;
  bool polled = false;
  while (g_nx.running) {
    // A timeout goes through the rest of the loop as well, so a command left in the slot by one of
    // the continue statements is tried again within about 250 ms.
    DWORD w = WaitForSingleObject(g_nx.cmdEvent, 250);
    DWORD now = GetTickCount();
    // The signed difference survives the wrap of the tick count: 0x10 - 0xFFFFFFF0 is 32, which is
    // due. The first pass is forced by polled, because against a nextPoll of 0 a tick count above
    // 0x7FFFFFFF would look early.
    if (!polled || (LONG)(now - g_nx.nextPoll) >= 0) {
      polled = true;
      nxlib_get_rf_info();
      nxlib_check_dmb_weak_signal();
      g_nx.nextPoll = GetTickCount() + 900;
    }
    if (w != WAIT_OBJECT_0 && w != WAIT_TIMEOUT) break;
    // Copied, not taken: the slot stays filled until the check further down.
    EnterCriticalSection(&g_nx.slotLock);
    NxCommand c = g_nx.slot;
    LeaveCriticalSection(&g_nx.slotLock);
    if (c.cmd <= 0) continue;
    if (c.cmd == NX_USER_CMD_RUN_AIR) {
      if (g_nx.workerThread && !nxlib_AbortWorker()) continue;
      g_view->RequestStop();
      if (!nxlib_PlayAirPreprocess(c.param)) {
        nxlib_PostNxMessage(NX_MSG_SVC_WEAK_SIGNAL, 0);
        // Retry in 3 s; a newer command wakes the wait and replaces this one.
        WaitForSingleObject(g_nx.cmdEvent, 3000);
        // The wait above may have used up the auto-reset event, so it is set again and the next
        // pass starts at once.
        SetEvent(g_nx.cmdEvent);
        continue;
      }
      if (!nxlib_AbortWorker()) continue;
      g_view->RequestStop();
      nxlib_Trace("NxLib> cmd fetch: queue.......cmd=%d", c.cmd);
    } else if (c.cmd == NX_USER_CMD_TPEG) {
      nxlib_Trace("NxLib> cmd fetch: queue.......cmd=%d", c.cmd);
    } else {
      if (!nxlib_AbortWorker()) continue;
      g_view->RequestStop();
      nxlib_Trace("NxLib> cmd fetch: queue.......cmd=%d", c.cmd);
      nxlib_StopCurrentStream();
    }
    EnterCriticalSection(&g_nx.slotLock);
    // If row 5 was posted while row 3 was being tuned, the slot holds 5, the comparison fails and
    // the next pass handles 5. Posting the same command and row again merges with the one in hand.
    bool same = g_nx.slot.cmd == c.cmd && g_nx.slot.param == c.param;
    if (same) g_nx.slot = NxCommand{0, 0};
    LeaveCriticalSection(&g_nx.slotLock);
    if (!same) continue;
    nxlib_Trace("NxLib> cmd fetch: cmd=%d..", c.cmd);
    // A signal still pending from the stop above would otherwise reach the work started below.
    ResetEvent(g_nx.abortEvent);
    switch (c.cmd) {
      case NX_USER_CMD_TUNE_RF:
        nxlib_TuneRF(c.param);
        break;
      case NX_USER_CMD_TUNE_ALL:
        nxlib_TuneAll();
        break;
      case NX_USER_CMD_RUN_AIR:
        nxlib_Trace("NxLib> cmd fetch: NX_USER_CMD_RUN_AIR... ");
        nxlib_PlayAir(c.param);
        break;
      case NX_USER_CMD_RUN_FILE:
        nxlib_Trace("NxLib> cmd fetch: NX_USER_CMD_RUN_FILE... ");
        nxlib_PlayFile(g_nx.filePath);
        break;
      case NX_USER_CMD_TPEG:
        nxlib_StartTpeg(c.param);
        break;
      case NX_USER_CMD_APP_END:
        nxlib_Trace("NxLib> cmd fetch: NX_USER_CMD_APP_END.");
        InterlockedExchange(&g_nx.running, 0);
        break;
      // A stop command ends here, as its work was done before the switch by aborting the worker
      // and stopping the stream.
      default:
        break;
    }
    nxlib_Trace("NxLib> cmd fetch end: cmd=%d..", c.cmd);
  }
  nxlib_StopTpeg();
  nxlib_ReleaseAppExit();
  nxlib_Trace("NxLib> cmd thread: closed.");
  return 0;
}

}  // namespace

void nxlib_SetMessenger(NxMessenger* messenger) { g_messenger = messenger ? messenger : nxlib_WindowMessenger(); }
void nxlib_SetView(NxView* view) { g_view = view ? view : &g_noView; }
NxMessenger* nxlib_Messenger() { return g_messenger; }
NxView* nxlib_View() { return g_view; }
CRITICAL_SECTION* nxlib_GraphLock() { return &g_nx.graphLock; }

// Expects no library thread to be running, as it resets the shared state without taking a lock.
void nxlib_InitGlobals() {
  g_nx.slot = NxCommand{0, 0};
  g_nx.running = 0;
  g_nx.busy = 0;
  g_nx.workerRunning = 0;
  g_nx.abort = 0;
  g_nx.tpegStop = 0;
  g_nx.streamType = NX_TYPE_NONE;
  g_nx.prevStreamType = NX_TYPE_NONE;
  g_nx.tunerCount = 1;
  memset(g_nx.rf, 0, sizeof(g_nx.rf));
  g_nx.rf[0] = NxRfInfo{0, 2000000, 0, 100000, 1000};
  g_nx.snr = 0;
  g_nx.cer = 1000;
  g_nx.weak = 0;
  g_nx.restartDeadline = 0;
  g_nx.restartArmed = 0;
  g_nx.watch = NxWatchState{0, 0};
  g_nx.tpegWatch = 0;
  g_nx.driverRestart = 0;
  g_nx.nextPoll = 0;
  g_nx.generation = 0;
  g_nx.volume = 500;
  g_nx.mute = 0;
  g_nx.noTpegCode = 20;
  g_nx.filePath[0] = 0;
  g_nx.capturePath[0] = 0;
  g_nx.priority = 0;
  memset(g_nxdb.channels, 0, sizeof(g_nxdb.channels));
  g_nxdb.channelCount = 0;
  nxlib_ClearEnsembles();
  // A failed nxlib_InitApp leaves the locks in place, so a new attempt finds them made and must
  // not initialize them twice.
  if (!g_nx.locksMade) {
    InitializeCriticalSection(&g_nx.slotLock);
    InitializeCriticalSection(&g_nx.graphLock);
    g_nx.locksMade = true;
  }
  nxlib_SelectRegion(0);
}

// The order matters: file names before the configuration, the configuration before the region, and
// the region before its channel file. Returns 1 only with the command thread running; other
// failures after the owner check release everything except the locks.
int nxlib_InitApp(HWND owner, UINT message) {
  nxlib_Trace("\r\n\r\nNxLib> nxlib_InitApp()\r\n\r\n");
  if (!owner) return 0;
  nxlib_InitGlobals();
  g_nx.cmdEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  g_nx.abortEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (g_nx.cmdEvent && g_nx.abortEvent) {
    KeepSystemAwake(0);
    g_nx.owner = owner;
    g_nx.message = message;
    nxlib_InitFileNames();
    StringCchCopy(g_nx.capturePath, MAX_PATH, nxlib_CaptureFileName());
    nxlib_LoadConfig();
    // The stored region can be any number, and it selects a table below, so one outside the range
    // becomes 0.
    if (g_nxdb.settings.region < 0 || g_nxdb.settings.region >= NX_REGION_COUNT) g_nxdb.settings.region = 0;
    g_nx.volume = g_nxdb.settings.volume;
    nxlib_SetRegion(g_nxdb.settings.region);
    nxlib_LoadChannelFile();
    libnx_dshow_set_registry_nx3420_Hwnd(owner, (int32_t)message);
    g_nx.tunerCount = libnx3420_get_tuner_count();
    if (g_view->Init(owner)) {
      // Set before the thread exists, because its loop ends as soon as it reads 0.
      InterlockedExchange(&g_nx.running, 1);
      g_nx.cmdThread = CreateThread(nullptr, 0, nxlib_CommandThread, nullptr, 0, &g_cmdThreadId);
      if (g_nx.cmdThread) return 1;
      InterlockedExchange(&g_nx.running, 0);
    }
  }
  nxlib_ReleaseApp_core();
  return 0;
}

// There is one slot and no queue: a new command overwrites one that has not been taken yet. The
// view learns what is wanted right here, before the command thread gets to the command.
void nxlib_PostCommand(int32_t cmd, int32_t param) {
  if (cmd == NX_USER_CMD_STOP) {
    g_view->SetPlayWanted(0);
    g_view->SetKeepPlaying(0);
  } else if (cmd == NX_USER_CMD_APP_END) {
    g_view->SetKeepPlaying(0);
  } else if (cmd == NX_USER_CMD_RUN_AIR || cmd == NX_USER_CMD_RUN_FILE) {
    g_view->SetPlayWanted(1);
    g_view->SetKeepPlaying(1);
  }
  // Before initialization and after release there is no lock to enter, so the command is dropped.
  if (!g_nx.locksMade) return;
  EnterCriticalSection(&g_nx.slotLock);
  g_nx.slot = NxCommand{cmd, param};
  if (cmd == NX_USER_CMD_RUN_AIR || cmd == NX_USER_CMD_RUN_FILE)
    g_view->SetRequestGeneration((uint32_t)InterlockedIncrement(&g_nx.generation));
  LeaveCriticalSection(&g_nx.slotLock);
  if (g_nx.cmdEvent) SetEvent(g_nx.cmdEvent);
}

// Returns -1 for a negative row, but 0 for a row that is not in the list, which is also a real
// type.
int nxlib_GetStreamType(int row) {
  if (row < 0) return -1;
  ServiceRecord* svc = nullptr;
  if (!nxlib_GetChannelEntry(row, nullptr, &svc)) return 0;
  return svc->type;
}

// Finds the type to stop through currentChannel, so call it before that changes to the new row. A
// second call does nothing, as the stream type is then NX_TYPE_NONE.
void nxlib_StopCurrentStream() {
  if (g_nx.streamType == NX_TYPE_NONE) return;
  int t = nxlib_GetStreamType(g_nxdb.currentChannel);
  if (t >= 0) libnx3420_stop(t);
  g_nx.prevStreamType = g_nx.streamType;
  g_nx.streamType = NX_TYPE_NONE;
}

// Tunes the driver and returns 1 when playing may go on. A negative row counts as done without
// tuning, and a row missing from the list gives 0. The current channel and the saved sid change
// after a successful tune only, so a refused one leaves the last good values.
int nxlib_PlayAirPreprocess(int row) {
  nxlib_Trace("NxLib> PlayAir preprocessing..........index=%d", row);
  if (row < 0) return 1;
  nxlib_StopCurrentStream();
  int32_t freq = 0;
  ServiceRecord* svc = nullptr;
  if (!nxlib_GetChannelEntry(row, &freq, &svc)) return 0;
  libnx3420_reset_buffer();
  int r = libnx3420_set_channel(freq, svc, g_view->DestroyVideoMode() ? 0 : 1);
  if (r == 1) {
    g_nxdb.currentChannel = row;
    nxlib_SaveLastChannel(svc->sid);
    g_nx.restartDeadline = 0;
  }
  return r;
}

// The tuner is already set by nxlib_PlayAirPreprocess. What remains is to clear the abort and weak
// flags before the view starts, so that an old value does not affect the new channel.
int nxlib_PlayAir(int row) {
  nxlib_Trace("NxLib> ThreadStart: PlayAir");
  g_nxdb.currentChannel = row;
  g_nx.streamType = nxlib_GetChannelType(row);
  InterlockedExchange(&g_nx.abort, 0);
  InterlockedExchange(&g_nx.weak, 0);
  g_view->PlayDmb();
  return 0;
}

int nxlib_StopChannel() {
  nxlib_Trace("NxLib> CMD: Stop Channel");
  nxlib_PostCommand(NX_USER_CMD_STOP, 0);
  return 1;
}

void nxlib_RequestScanAll() {
  // The scan rebuilds the list, so the old row number would no longer mean the same channel.
  g_nxdb.currentChannel = -1;
  nxlib_PostCommand(NX_USER_CMD_TUNE_ALL, 0);
}

// Returns 1 when the row is already playing and ready, 0 when a command was posted or the row is
// plain data, and a failure code otherwise.
int nxlib_TuneChannel(int row) {
  InterlockedExchange(&g_nx.tpegWatch, 0);
  g_view->ClearDestroyVideoMode();
  int type = nxlib_GetChannelType(row);
  nxlib_Trace("\n\nNxLib> CMD: Tune Channel, index[%d] type[%d]\n", row, type);
  switch (type) {
    case NX_TYPE_DMB:
    case NX_TYPE_DAB: {
      if (row == g_nxdb.currentChannel) {
        DWORD flags = 0;
        HRESULT hr = g_view->GetStreamReady(&flags);
        if (hr >= 0) {
          if (flags & 1) nxlib_PostNxMessage(NX_MSG_AUDIO_READY, 0);
          if (flags & 2) nxlib_PostNxMessage(NX_MSG_VIDEO_READY, 0);
          return 1;
        }
        // Not ready yet: the channel is tuned again, and the caller still gets the view's failure
        // code although the command was posted.
        nxlib_PostCommand(NX_USER_CMD_RUN_AIR, row);
        return hr;
      }
      nxlib_PostCommand(NX_USER_CMD_RUN_AIR, row);
      return 0;
    }
    case NX_TYPE_DATA:
      return 0;
    case NX_TYPE_TPEG:
      // The row travels as the command's parameter and arrives in nxlib_StartTpeg as its run
      // count.
      nxlib_PostCommand(NX_USER_CMD_TPEG, row);
      return 0;
    default:
      return E_FAIL;
  }
}

void nxlib_SetCurrentChannel(int row) { g_nxdb.currentChannel = row; }
int nxlib_GetCurrentChannel() { return g_nxdb.currentChannel; }

// The old thread is joined before tpegStop is cleared; in the other order it could miss its
// request to stop.
void nxlib_StartTpeg(int runCount) {
  nxlib_StopTpeg();
  InterlockedExchange(&g_nx.tpegStop, 0);
  g_nx.tpegRunCount = runCount;
  g_nx.tpegThread = CreateThread(nullptr, 0, tpeg_Thread, (LPVOID)(intptr_t)runCount, 0, nullptr);
  nxlib_Trace("NxLib> ThreadStart: TPEG");
}

void nxlib_StartTpegForever() { nxlib_StartTpeg(-1); }

int nxlib_StopTpeg() {
  libnx3420_power(g_nx.tunerCount > 0 ? 1 : 0);
  if (g_nx.tpegThread) {
    InterlockedExchange(&g_nx.tpegStop, 1);
    nxlib_JoinThread(&g_nx.tpegThread, 5000, "TPEG thread");
  }
  return 1;
}

void nxlib_EnableTpegWatch() { InterlockedExchange(&g_nx.tpegWatch, 1); }

// A level outside 0..1000 keeps the old one, which is applied and saved again. While muted, a new
// level is stored and saved but the view still gets 0.
void nxlib_SetVolume(int level) {
  if (level >= 0 && level <= 1000) g_nx.volume = level;
  g_view->SetVolumeLevel(g_nx.mute ? 0 : g_nx.volume);
  nxlib_SaveVolumeRegion();
}

void nxlib_SetMute(int on) {
  g_nx.mute = on ? 1 : 0;
  g_view->SetVolumeLevel(on ? 0 : g_nx.volume);
}

int nxlib_GetVolume() { return g_nx.volume; }

// Flags change before the message goes out, so a receiver that reacts at once sees the new state,
// and they change even when there is no owner window to post to.
int nxlib_PostNxMessage(int code, LPARAM lParam) {
  if (code == NX_MSG_SVC_GOOD_SIGNAL) {
    InterlockedExchange(&g_nx.weak, 0);
  } else if (code == NX_MSG_SVC_WEAK_SIGNAL) {
    InterlockedExchange(&g_nx.weak, 1);
  } else if (code == NX_MSG_EMPTY_DATA) {
    InterlockedExchange(&g_nx.weak, 1);
    g_nx.restartDeadline = 1;
    InterlockedExchange(&g_nx.restartArmed, 1);
  }
  if (!g_nx.owner) return 0;
  return g_messenger->Post(g_nx.owner, g_nx.message, (WPARAM)code, lParam) ? 1 : 0;
}

void nxlib_RelaseAppFromUser() {
  nxlib_Trace("NxLib> nxlib_RelaseAppFromUser");
  g_view->SetUserExit();
}

// Call it from another thread than the command thread, which it joins. The locks go last, since
// that thread uses them until it ends.
int nxlib_ReleaseApp() {
  nxlib_RelaseAppFromUser();
  nxlib_Trace("NxLib> <-- nxlib_ReleaseApp()");
  nxlib_PostCommand(NX_USER_CMD_APP_END, 0);
  nxlib_JoinThread(&g_nx.cmdThread, 3000, "command thread");
  g_cmdThreadId = 0;
  nxlib_Trace("NxLib> <-- nxlib_ReleaseApp()");
  DeleteLocks();
  return 1;
}

// The last step of the command thread, also callable directly when none was started. The view is
// destroyed here and again in nxlib_ReleaseApp_core, so Destroy has to accept repeated calls.
int nxlib_ReleaseAppExit() {
  nxlib_Trace("NxLib> ---> nxlib_ReleaseAppExit()");
  g_view->Destroy();
  libnx3420_check_capture_file(g_nx.capturePath[0] ? g_nx.capturePath : nullptr);
  nxlib_ReleaseApp_core();
  nxlib_Trace("NxLib> nxlib_PostNxMessage(NX_MSG_APP_RELEASED, 0);");
  nxlib_PostNxMessage(NX_MSG_APP_RELEASED, 0);
  nxlib_Trace("NxLib> <--- nxlib_ReleaseAppExit()");
  // On the command thread the locks go when nxlib_ReleaseApp has joined it.
  if (!g_nx.cmdThread || GetCurrentThreadId() != g_cmdThreadId) DeleteLocks();
  return 1;
}

// Asks the threads to stop before joining them, frees the graph when they are gone, and closes the
// events last because the threads may wait on them. Handles are cleared as they close, so it can
// run again after a failed start.
void nxlib_ReleaseApp_core() {
  nxlib_Trace("NxLib> ---> nxlib_ReleaseApp_core()");
  InterlockedExchange(&g_nx.abort, 1);
  if (g_nx.abortEvent) SetEvent(g_nx.abortEvent);
  g_view->Destroy();
  nxlib_JoinThread(&g_nx.workerThread, INFINITE, "worker");
  if (g_nx.tpegThread) {
    InterlockedExchange(&g_nx.tpegStop, 1);
    nxlib_JoinThread(&g_nx.tpegThread, 5000, "TPEG thread");
  }
  KeepSystemAwake(0);
  InterlockedExchange(&g_nx.running, 0);
  if (g_nx.locksMade) {
    EnterCriticalSection(&g_nx.graphLock);
    g_view->ReleaseGraph();
    LeaveCriticalSection(&g_nx.graphLock);
  }
  libnx3420_release();
  nxlib_CloseAndClear(&g_nx.cmdEvent);
  nxlib_CloseAndClear(&g_nx.abortEvent);
  nxlib_Trace("NxLib> <--- nxlib_ReleaseApp_core()");
}

int nxlib_CopyRfInfo(NxRfInfo* out) { return nxlib_CopyRfInfoN(out, 1); }

// Copies the smallest of tuner count, NX_MAX_TUNERS and capacity, but at least one entry, so out
// needs room for one whatever capacity says. Entries beyond that are left untouched.
int nxlib_CopyRfInfoN(NxRfInfo* out, int capacity) {
  if (!out) return 0;
  int n = g_nx.tunerCount;
  if (n > NX_MAX_TUNERS) n = NX_MAX_TUNERS;
  if (n > capacity) n = capacity;
  if (n < 1) n = 1;
  memcpy(out, g_nx.rf, sizeof(NxRfInfo) * (size_t)n);
  return 1;
}

uint32_t nxlib_GetSnr() { return g_nx.snr; }
