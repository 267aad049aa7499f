// The tuner driver interface: the only access of the player to the T-DMB
// tuner, a stream driver loaded from its dll and opened as "NXI1:". Plain
// functions over the driver handle and nine stream slots; control calls
// return 1 for success and 0 for failure (0 without a driver).
#pragma once

#include <windows.h>

#include "nxlib_types.h"

#define NX_DRIVER_DLL L"\\windows\\dmb_nx3420.dll"
#define NX_DEVICE_NAME L"NXI1:"
#define NX_STREAM_SLOTS 9
#define NX_STREAM_UNITS 3
#define NX_TS_RING_UNITS 56
#define NX_CAPTURE_PATH_MAX 260

#define IOCTL_NX_GET_INFO CTL_CODE(FILE_DEVICE_UNKNOWN, 1003, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_GET_RF_INFO CTL_CODE(FILE_DEVICE_UNKNOWN, 1004, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_SCAN CTL_CODE(FILE_DEVICE_UNKNOWN, 1005, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_SET_CHANNEL CTL_CODE(FILE_DEVICE_UNKNOWN, 1006, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_STOP_STREAM CTL_CODE(FILE_DEVICE_UNKNOWN, 1007, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_OPEN_STREAM CTL_CODE(FILE_DEVICE_UNKNOWN, 1008, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_READ_STREAM CTL_CODE(FILE_DEVICE_UNKNOWN, 1009, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_TS_CONTROL CTL_CODE(FILE_DEVICE_UNKNOWN, 1010, METHOD_NEITHER, FILE_ANY_ACCESS)

// Set-channel request (48 bytes); answers written back at 32 and 36.
struct NxSetChannelRequest {
  int32_t zero0;
  int32_t frequency;
  int32_t type;
  int32_t sid;
  int32_t sco;
  int32_t ch;
  int32_t p;
  int32_t app;
  int32_t unitLength;  // answer
  int32_t word2;       // answer
  int32_t zero1;
  int32_t withVideo;
};
static_assert(sizeof(NxSetChannelRequest) == 48);

// TS-control request: op, status answers, data or path pointer, length.
enum NxTsOp : int32_t { NX_TS_RESET = 2, NX_TS_FEED = 4, NX_TS_STATUS = 5, NX_TS_CAPTURE_STOP = 16, NX_TS_CAPTURE_START = 17 };
struct NxTsControlRequest {
  int32_t op;
  int32_t writeIndex;
  int32_t readIndex;
  void* data;
  int32_t length;
};

// Open-stream request: stream type, event, unit size, unit count (3).
struct NxOpenStreamRequest {
  int32_t type;
  HANDLE event;
  int32_t unitSize;
  int32_t unitCount;
};

// Scan input {mode, frequency}.
struct NxScanRequest {
  int32_t mode;
  int32_t frequency;
};

// Unit size of a stream type, 0 for a type that cannot be opened.
int32_t libnx3420_unit_size(int32_t type);

int libnx3420_init();
int libnx3420_release();
int libnx3420_get_tuner_count();
int libnx3420_get_info(int32_t what, int32_t* out);
int libnx3420_set_channel(int32_t frequency, ServiceRecord* service, int32_t withVideo);
// 1 read, 0 not read, -1 read with the communication-error marker.
int libnx3420_get_rf_info(NxRfInfo* out, int32_t size);
int libnx3420_scan(int32_t mode, int32_t frequency, void* out, int32_t size);
int libnx3420_power(int32_t mode);
int libnx3420_stop(int32_t type);
int libnx3420_stop_all();
int libnx3420_reset_buffer();
int libnx3420_feed(const void* data, int32_t length);
int libnx3420_get_buffer_status(int32_t* readIndex, int32_t* writeIndex);
int libnx3420_get_buffer_fill();
int libnx3420_capture(int32_t start, LPCWSTR path);
int libnx3420_check_capture_file(LPCWSTR path);
int libnx3420_open_stream(int32_t type);
int libnx3420_read_stream(int32_t type, uint8_t** unit, int32_t timeoutMs);
int libnx3420_close_stream(int32_t type);
int libnx3420_open_service(int32_t type, int32_t frequency, ServiceRecord* service);
int libnx3420_read_service(int32_t type, uint8_t** unit, int32_t* length, int32_t timeoutMs);
// Writes the player window and its notification message for the driver.
void libnx_dshow_set_registry_nx3420_Hwnd(HWND hwnd, int32_t message);
// True while the driver is open.
bool libnx3420_is_open();
