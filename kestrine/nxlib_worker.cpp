// The worker threads of the tuner library: the scans of all frequencies
// and of one, and the transport-stream file player. One worker runs at a
// time; the command thread starts it and, before the next command, aborts
// and joins it.
#include <cstring>
#include <vector>

#include "nx3420_driver.h"
#include "nxlib_state.h"
#include "nxlib_trace.h"

namespace {

// Runs one job at a time on a thread of its own, picked by a small index: tune the current
// ensemble, walk the whole ensemble table, or feed a file to the driver. The thread receives just
// that index, so the starters leave the rest of their input in shared state first, currentEnsemble
// or filePath. Results come back through g_nxdb and posted messages. The starter sets busy and
// workerRunning and the thread clears them as its last act, while its handle stays open until a
// later start or abort joins it.
int nxlib_TuneRfAll();
int nxlib_ScanOneWorker();
int nxlib_IdleWorker() { return 1; }
int nxlib_PlayFileWorker();

DWORD WINAPI nxlib_WorkerThread(LPVOID param) {
  int index = (int)(intptr_t)param;
  switch (index) {
    case 1:
      nxlib_ScanOneWorker();
      break;
    case 2:
      nxlib_TuneRfAll();
      break;
    case 3:
      nxlib_IdleWorker();
      break;
    case 4:
      nxlib_PlayFileWorker();
      break;
    default:
      break;
  }
  InterlockedExchange(&g_nx.busy, 0);
  InterlockedExchange(&g_nx.workerRunning, 0);
  return 0;
}

// Starts worker index (1..4) unless one is busy. The running flags are set
// before the thread starts so that an abort cannot slip in between.
int nxlib_StartWorker(int index) {
  if (index < 1 || index > 4) return 0;
  if (g_nx.busy || g_nx.workerRunning) return 0;
  // A finished worker leaves its handle behind; it is joined here because CreateThread's result is
  // about to overwrite it.
  if (g_nx.workerThread) nxlib_JoinThread(&g_nx.workerThread, INFINITE, "worker");
  InterlockedExchange(&g_nx.abort, 0);
  InterlockedExchange(&g_nx.busy, index);
  InterlockedExchange(&g_nx.workerRunning, 1);
  g_nx.workerThread = CreateThread(nullptr, 0, nxlib_WorkerThread, (LPVOID)(intptr_t)index, 0, nullptr);
  // Without this rollback a failed start would leave both flags set and every later start would be
  // refused.
  if (!g_nx.workerThread) {
    InterlockedExchange(&g_nx.busy, 0);
    InterlockedExchange(&g_nx.workerRunning, 0);
    return 0;
  }
  return 1;
}

}  // namespace

void nxlib_TuneRF(int32_t frequency) {
  NxChannelDb& db = g_nxdb;
  int pos = -1;
  for (int i = 0; i < db.ensembleCount && i < NX_ENSEMBLE_RECORDS && pos < 0; i++)
    if (db.ensembles[i].frequency == frequency) pos = i;
  if (pos < 0) {
    if (db.ensembleCount < NX_MAX_ENSEMBLES) {
      pos = db.ensembleCount++;
      memset(&db.ensembles[pos], 0, sizeof(EnsembleRecord));
      db.ensembles[pos].frequency = frequency;
    } else {
      pos = NX_MAX_ENSEMBLES;
    }
  }
  db.currentEnsemble = pos;
  nxlib_StartWorker(1);
  nxlib_Trace("NxLib> ThreadStart: TuneRF");
}

void nxlib_TuneAll() {
  nxlib_StartWorker(2);
  nxlib_Trace("NxLib> ThreadStart: TuneAll");
}

void nxlib_PlayFile(LPCWSTR path) {
  StringCchCopy(g_nx.filePath, MAX_PATH, path ? path : L"");
  nxlib_StartWorker(4);
  nxlib_Trace("NxLib> ThreadStart: Playback");
}

namespace {

// Walks all records, not just ensembleCount, and skips those without a frequency. The result is
// that of the last tune alone: 1 followed by 0 ends the scan with 0, although channels were found.
int nxlib_TuneRfAll() {
  nxlib_Trace("NxLib> ThreadStart: TuneRfAll");
  libnx3420_power(0);
  nxlib_PostNxMessage(NX_MSG_SCAN_START, 0);
  int result = 0;
  for (int i = 0; i < NX_ENSEMBLE_RECORDS; i++) {
    g_nxdb.currentEnsemble = i;
    int32_t freq = g_nxdb.ensembles[i].frequency;
    if (freq > 0) {
      nxlib_Trace("\r\nNxLib> Tune: [%d] %d....\r\n", i, freq);
      result = nxlib_ScanService();
      if (result == 1) {
        // Stored after the scan, which replaces the whole record and would wipe an earlier score.
        g_nxdb.ensembles[i].rfScore = nxlib_get_rf_dmb_power();
        // The list is rebuilt before the message goes out, since a result of 1 makes the window
        // read it again.
        nxlib_BuildChannelList();
      }
      nxlib_PostNxMessage(NX_MSG_FREQ_TUNED, result);
    }
    if (g_nx.abort) break;
  }
  Sleep(10);
  nxlib_PostNxMessage(NX_MSG_SCAN_END, result);
  nxlib_Trace("NxLib> ThreadEnd  : TuneRfAll...End.");
  return result;
}

int nxlib_ScanOneWorker() {
  libnx3420_power(0);
  int r = nxlib_ScanService();
  if (r == 1) {
    nxlib_BuildChannelList();
    nxlib_SaveChannelFile();
  }
  nxlib_PostNxMessage(NX_MSG_FREQ_TUNED, r);
  return r;
}

int nxlib_PlayFileWorker() {
  const int32_t half = 3008, chunk = 2 * half;
  nxlib_Trace("NxLib> DMB_FILE, %d/%d", half, NX_TS_RING_UNITS);
  HANDLE f = CreateFile(g_nx.filePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  const DWORD fileLength = GetFileSize(f, nullptr);
  std::vector<uint8_t> buf((size_t)chunk);
  DWORD position = 0;
  // True only for a full chunk that the driver accepted. A short last piece is still fed and
  // counted: 15000 bytes go in as 6016, 6016 and 2968, and the third call returns false with
  // position at 15000.
  auto feedOne = [&]() {
    DWORD read = 0;
    if (!ReadFile(f, buf.data(), (DWORD)chunk, &read, nullptr) || read == 0) return false;
    position += read;
    return libnx3420_feed(buf.data(), (int32_t)read) == 1 && read == (DWORD)chunk;
  };
  nxlib_Trace("DMB_FILE> libnx3420_reset_buffer");
  libnx3420_reset_buffer();
  for (int i = 0; i < NX_TS_RING_UNITS / 2; i++) {
    if (WaitForSingleObject(g_nx.abortEvent, 0) == WAIT_OBJECT_0) break;
    if (!feedOne()) break;
  }
  nxlib_View()->SetVolumeLevel(g_nx.mute ? 0 : g_nx.volume);
  nxlib_View()->PlayDmb();
  while (!g_nx.abort) {
    // The wait paces the refill at 50 ms and lets an abort cut it short.
    if (WaitForSingleObject(g_nx.abortEvent, 50) == WAIT_OBJECT_0) break;
    int fill = libnx3420_get_buffer_fill();
    if (position < fileLength) {
      while (position < fileLength && fill >= 0 && fill <= 16) {
        if (!feedOne()) {
          // Marks the file as used up, so the outer loop stops reading and waits for the buffer to
          // run down below 2.
          position = fileLength;
          break;
        }
        nxlib_PostNxMessage(NX_MSG_FILE_POSITION, (LPARAM)((position > fileLength ? fileLength : position) / 1024));
        // Read again after each feed; with the old level the loop would push in the rest of the
        // file at once.
        fill = libnx3420_get_buffer_fill();
      }
    } else if (fill < 2) {
      break;
    }
  }
  CloseHandle(f);
  nxlib_View()->RequestStop();
  g_nx.streamType = NX_TYPE_NONE;
  nxlib_PostNxMessage(NX_MSG_FILE_POSITION, (LPARAM)(fileLength / 1024));
  nxlib_PostNxMessage(NX_MSG_FILE_END, 0);
  nxlib_Trace("DMB_FILE_END> ##########################################");
  return 1;
}

}  // namespace

// Does not wait for a running worker: it returns 0 until the worker has ended and been joined, so
// the caller has to repeat the call. The flag stops the scan between two frequencies, the event
// wakes the file player.
int nxlib_AbortWorker() {
  InterlockedExchange(&g_nx.abort, 1);
  if (g_nx.abortEvent) SetEvent(g_nx.abortEvent);
  if (g_nx.workerThread && !g_nx.workerRunning) nxlib_JoinThread(&g_nx.workerThread, INFINITE, "worker");
  return (!g_nx.workerRunning && !g_nx.workerThread) ? 1 : 0;
}

int nxlib_ScanService() {
  int idx = g_nxdb.currentEnsemble;
  if (idx < 0 || idx >= NX_ENSEMBLE_RECORDS) return 0;
  int32_t freq = g_nxdb.ensembles[idx].frequency;
  if (freq == 0) return 0;
  nxlib_Trace("NxLib> Scan service...........");
  // The driver fills a temporary record, so a failed scan leaves the stored one as it was.
  EnsembleRecord* buf = new EnsembleRecord();
  int r = libnx3420_scan(0, freq, buf, (int32_t)sizeof(EnsembleRecord));
  if (r == 1) {
    buf->frequency = freq;
    if (buf->serviceCount < 0) buf->serviceCount = 0;
    if (buf->serviceCount > NX_MAX_SERVICES) buf->serviceCount = NX_MAX_SERVICES;
    g_nxdb.ensembles[idx] = *buf;
    nxlib_PostNxMessage(NX_MSG_SCAN_SERVICE_DONE, 0);
  }
  delete buf;
  return r;
}
