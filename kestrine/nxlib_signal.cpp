// Signal supervision on the command thread: RF polling and quality, the
// TPEG-only watch, the re-tune after empty data; and the driver restart the
// player asks for after communication errors.
#include <cstring>

#include "nx3420_driver.h"
#include "nxlib_state.h"
#include "nxlib_trace.h"

// Returns 1 after a good reading and 0 when there is nothing new or the driver failed. On 0 from
// the driver the shared state stays as it was.
int nxlib_get_rf_info() {
  // Read the records of every tuner the driver reports, but never more than
  // the state holds.
  int n = g_nx.tunerCount;
  if (n < 1) n = 1;
  if (n > NX_MAX_TUNERS) n = NX_MAX_TUNERS;
  NxRfInfo buf[NX_MAX_TUNERS];
  // Starting from the last records means that whatever the driver leaves unwritten holds an
  // earlier reading, not stray stack data.
  memcpy(buf, g_nx.rf, sizeof(buf));
  int r = libnx3420_get_rf_info(buf, (int32_t)(sizeof(NxRfInfo) * (size_t)n));
  if (r == 0) return 0;
  // With no stream running the previous stream's type still decides how tuner 0 is judged; the
  // other tuners are judged as DAB, by CER.
  int type = g_nx.streamType != NX_TYPE_NONE       ? g_nx.streamType
             : g_nx.prevStreamType != NX_TYPE_NONE ? g_nx.prevStreamType
                                                   : 0;
  for (int i = 0; i < n; i++) nxlib_CalcSignalQuality(i == 0 ? type : NX_TYPE_DAB, &buf[i]);
  memcpy(g_nx.rf, buf, sizeof(NxRfInfo) * (size_t)n);
  g_nx.snr = buf[0].snr;
  g_nx.cer = buf[0].cer;
  if (r < 0) {
    nxlib_Trace("nxlib_get_rf_info()");
    // During a driver restart failures are expected, so the owner is not told of them.
    if (!g_nx.driverRestart) nxlib_PostNxMessage(NX_MSG_DRIVER_COMM_ERROR, 0);
    return 0;
  }
  return 1;
}

void nxlib_check_dmb_weak_signal() {
  if (!g_nx.tpegThread || !g_nx.tpegWatch) {
    // Clearing the state here makes the next watch start its count from zero.
    g_nx.watch = NxWatchState{0, 0};
  } else {
    nxlib_Trace("  nxlib_check_dmb_weak_signal : Count[%d] SNR[%d] CER[%d]\n", g_nx.watch.counter, (int)g_nx.snr,
                (int)g_nx.cer);
    int code = nxlib_WatchStep(&g_nx.watch, g_nx.snr, g_nx.weak);
    if (code && g_nx.owner) nxlib_Messenger()->SendNotify(g_nx.owner, g_nx.message, (WPARAM)code, 0);
  }
  nxlib_CheckRestart();
}

void nxlib_CheckRestart() {
  if (g_nxdb.currentChannel < 0 || !g_nx.restartArmed) return;
  // The signed difference survives the tick counter's wrap: a deadline of 0xFFFFFF00 and a tick of
  // 0x100 differ by 512, which is past due.
  if ((LONG)(GetTickCount() - g_nx.restartDeadline) > 0) {
    nxlib_Trace("NxLib> detect: empty data");
    nxlib_check_dmb_restart_channel();
  }
  // A successful re-tune clears weak and so disarms the check. While weak stays set the check
  // stays armed, and a failed attempt is repeated after its new deadline, 3 seconds on.
  if (!g_nx.weak) InterlockedExchange(&g_nx.restartArmed, 0);
}

void nxlib_check_dmb_restart_channel() {
  nxlib_Trace("nxLib> ---> nxlib_check_dmb_restart_channel()");
  nxlib_PostNxMessage(NX_MSG_RESTART_CHANNEL, 0);
  nxlib_View()->RequestStop();
  if (g_nxdb.currentChannel < 0) {
    g_nx.restartDeadline = 0;
    InterlockedExchange(&g_nx.weak, 0);
  } else if (nxlib_PlayAirPreprocess(g_nxdb.currentChannel) == 1) {
    g_nx.restartDeadline = 0;
    InterlockedExchange(&g_nx.weak, 0);
    nxlib_View()->PlayDmb();
  } else {
    g_nx.restartDeadline = GetTickCount() + 3000;
  }
  nxlib_Trace("nxLib> <--- nxlib_check_dmb_restart_channel()");
}

// Reads tuner 0's score straight from the driver without touching the shared records, trying once
// more after 300 ms if there was no data. The score can be negative, and 0 also stands for
// failure.
int32_t nxlib_get_rf_dmb_power() {
  NxRfInfo rec{};
  int r = libnx3420_get_rf_info(&rec, sizeof(rec));
  if (r == 0) {
    Sleep(300);
    r = libnx3420_get_rf_info(&rec, sizeof(rec));
  }
  if (r == 1) return nxlib_ScoreRfQuality(rec);
  if (r < 0) {
    nxlib_Trace("nxlib_get_rf_dmb_power() fail");
    if (!g_nx.driverRestart) nxlib_PostNxMessage(NX_MSG_DRIVER_COMM_ERROR, 0);
  }
  return 0;
}

// Blocks its caller for at least a second. The restart flag goes up before the driver is released,
// so that RF reads in between post no errors.
int nxlib_nx3420_Restart() {
  nxlib_Trace("\r\n\r\nNxLib> nxlib_nx3420_Restart()\r\n\r\n");
  InterlockedExchange(&g_nx.driverRestart, 1);
  nxlib_Trace("NxLib> CMD: Stop Channel");
  nxlib_PostCommand(NX_USER_CMD_STOP, 0);
  nxlib_StopTpeg();
  libnx3420_release();
  nxlib_View()->DestroyVideo(1);
  Sleep(1000);
  if (libnx3420_init()) {
    // No channel is current after a restart, which also keeps nxlib_CheckRestart from re-tuning.
    g_nxdb.currentChannel = -1;
    g_nx.tunerCount = libnx3420_get_tuner_count();
    InterlockedExchange(&g_nx.driverRestart, 0);
    return 1;
  }
  nxlib_Trace("nxlib_nx3420_Restart() - libnx3420_init() fail");
  // The restart flag is still 1 on this path and silences the RF readers' error posts, so the
  // owner is told directly.
  if (g_nx.owner) nxlib_Messenger()->Post(g_nx.owner, g_nx.message, NX_MSG_DRIVER_COMM_ERROR, 0);
  return 0;
}
