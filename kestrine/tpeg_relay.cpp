// The TPEG relay thread: opens the traffic service of the TPEG source,
// reads its units and relays the messages to the navigation window as
// WM_COPYDATA records, each followed by a 100 ms pause.
#include <cstring>
#include <vector>

#include "nx3420_driver.h"
#include "nxlib_state.h"
#include "nxlib_trace.h"
#include "tpeg_collect.h"

// Sleeps in 100 ms steps so that a stop request cuts the wait short. The unsigned subtraction
// stays right when the tick count wraps.
void nxlib_WaitTicks(int32_t ms) {
  DWORD start = GetTickCount();
  while ((int32_t)(GetTickCount() - start) < ms && !g_nx.tpegStop) Sleep(100);
}

// Switches between the two codes on successive calls, also when a driver restart keeps the message
// from being posted.
void nxlib_OnNoTpeg() {
  g_nx.noTpegCode = g_nx.noTpegCode == NX_MSG_DRIVER_COMM_ERROR ? NX_MSG_TPEG_RESTART : NX_MSG_DRIVER_COMM_ERROR;
  nxlib_Trace("NXlib> no TPEG [%d]", g_nx.noTpegCode);
  if (!g_nx.driverRestart) nxlib_PostNxMessage(g_nx.noTpegCode, 0);
}

// The collectors live as long as this call, so records still below their threshold are lost when
// it returns.
int tpeg_ReceiveLoop(int32_t type) {
  TpegCollectors collectors;
  std::vector<uint8_t> unitCopy((size_t)libnx3420_unit_size(NX_TYPE_TPEG));
  int empty = 0;
  HWND nav = nullptr;
  // nav is captured by reference, so the sink uses the window looked up for the current unit.
  TpegSink send = [&](uint32_t dwData, const uint8_t* data, uint32_t length) {
    BOOL ok = nxlib_Messenger()->SendCopyData(nav, g_nx.owner, dwData, data, length, NX_COPYDATA_TIMEOUT_MS);
    if (!ok) nxlib_Trace("NxLib> TPEG: record %08X not taken by the navigation window", (unsigned)dwData);
    Sleep(100);
    return ok != FALSE;
  };
  while (!g_nx.tpegStop) {
    uint8_t* unit = nullptr;
    int32_t length = 0;
    if (!libnx3420_read_service(type, &unit, &length, 100) || length <= 0) {
      if (++empty >= 1000) {
        // After 1000 empty reads in a row, a set weak flag starts the count again; otherwise the
        // loop reports and ends.
        LONG weakNow = g_nx.tpegWatch ? g_nx.watch.tpegWeak : g_nx.weak;
        if (weakNow) {
          empty = 0;
        } else {
          nxlib_OnNoTpeg();
          break;
        }
      }
      continue;
    }
    empty = 0;
    if ((size_t)length > unitCopy.size()) unitCopy.resize((size_t)length);
    memcpy(unitCopy.data(), unit, (size_t)length);
    int32_t msgType = 0, payload = 0;
    if (length >= TPEG_UNIT_HEADER) {
      memcpy(&msgType, unitCopy.data(), 4);
      memcpy(&payload, unitCopy.data() + 12, 4);
    }
    // Repeats HandleUnit's first tests, so units it would drop cost no window search. A unit too
    // short for a header leaves both values 0 and still reaches HandleUnit, which traces it.
    if (msgType != 0 && msgType != 100 && payload != 0) {
      nav = nxlib_Messenger()->FindNavigation();
      if (!nav) continue;
    }
    collectors.HandleUnit(unitCopy.data(), (uint32_t)length, send);
  }
  return 1;
}

DWORD WINAPI tpeg_Thread(LPVOID param) {
  const int32_t runCount = (int32_t)(intptr_t)param;
  ServiceRecord service = g_nxdb.tpegService;
  const int32_t type = service.type;
  const int32_t frequency = g_nxdb.tpegFrequency;
  while (!g_nx.tpegStop) {
    libnx3420_stop(type);
    if (libnx3420_open_service(type, frequency, &service)) {
      // The window thread may now put back an ensemble a scan dropped.
      nxlib_PostNxMessage(NX_MSG_TPEG_OPENED, 0);
      nxlib_Trace("NxLib> Thread: Tpeg running. ##########################################");
      tpeg_ReceiveLoop(type);
      libnx3420_close_stream(type);
      break;
    }
    // A negative runCount retries every 30 seconds until stopped; otherwise one failed open ends
    // the thread.
    if (runCount >= 0) break;
    nxlib_WaitTicks(30000);
  }
  nxlib_Trace("NxLib> Thread: Tpeg stopped. ##########################################");
  return 0;
}
