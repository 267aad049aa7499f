// Records and codes of the tuner library: the driver's service and ensemble
// records (also the channel file's layout), the channel list rows, the RF
// record, the commands of the command slot and the notifications posted to
// the owner window.
#pragma once

#include <cstdint>

#include "shared/nx3420_ioctl.h"

// Notification message of the player window (wParam = NX_MSG_* code).
#define WM_NXLIB_NOTIFY 1124

enum NxUserCmd : int32_t {
  NX_USER_CMD_NONE = 0,
  NX_USER_CMD_STOP = 1,
  NX_USER_CMD_TUNE_RF = 2,
  NX_USER_CMD_TUNE_ALL = 3,
  NX_USER_CMD_RUN_AIR = 4,
  NX_USER_CMD_RUN_FILE = 5,
  NX_USER_CMD_TPEG = 6,
  NX_USER_CMD_APP_END = 7,
};

enum NxMsg : int32_t {
  NX_MSG_SCAN_SERVICE_DONE = 2,
  NX_MSG_FREQ_TUNED = 3,
  NX_MSG_SCAN_START = 4,
  NX_MSG_SCAN_END = 5,
  NX_MSG_FILE_POSITION = 7,
  NX_MSG_FILE_END = 9,
  NX_MSG_VIDEO_READY = 10,
  NX_MSG_CAPTURE_READY = 11,
  NX_MSG_CAPTION_READY = 12,
  NX_MSG_AUDIO_READY = 13,
  NX_MSG_SVC_GOOD_SIGNAL = 14,
  NX_MSG_SVC_WEAK_SIGNAL = 15,
  NX_MSG_APP_RELEASED = 16,
  NX_MSG_EMPTY_DATA = 17,
  NX_MSG_RESTART_CHANNEL = 18,
  NX_MSG_GRAPH_STOPPED = 19,
  NX_MSG_DRIVER_COMM_ERROR = 20,
  NX_MSG_DAB_SLS_READY = 21,
  NX_MSG_DRIVER_ERROR = 22,
  // The TPEG thread opened its service: the window thread may put back an
  // ensemble that a scan dropped (the repair runs on the window's thread).
  NX_MSG_TPEG_OPENED = 23,
  NX_MSG_TPEG_RESTART = 100,
};

// Stream types of a service.
enum NxStreamType : int32_t {
  NX_TYPE_DMB = 0,
  NX_TYPE_DAB = 1,
  NX_TYPE_DATA = 2,
  NX_TYPE_TPEG = 3,
  NX_TYPE_NONE = 255,
};

#define NX_MAX_ENSEMBLES 64
#define NX_ENSEMBLE_RECORDS 65
#define NX_MAX_CHANNELS 129

// One row of the channel list.
struct ChannelEntry {
  int32_t position;
  int32_t frequency;
  uint8_t valid;
  uint8_t type;
  uint8_t radio;
  char label[32];
  int32_t ensembleIndex;
  int32_t serviceIndex;
  int32_t rate;
  int32_t tpegProvider;
  int32_t rfScore;
  int32_t sortScore;
};
