// The T-DMB tuner driver's contract: the device the player opens, its
// control codes and the records they carry. The player's driver wrappers,
// the broadcast demultiplexer and the emulated terminal's tuner all speak
// through these definitions.
//
// The request records hold pointers and handles, so their sizes are those of
// this process's word size; they travel only between a caller and the
// driver inside one process (METHOD_NEITHER: the driver reads and writes the
// caller's buffer in place) and are never stored or sent elsewhere.
#pragma once

#include <cstdint>

#include <windows.h>

#define NX_DRIVER_DLL L"\\windows\\dmb_nx3420.dll"
#define NX_DEVICE_NAME L"NXI1:"
#define NX_STREAM_SLOTS 9
#define NX_STREAM_UNITS 3
#define NX_TS_RING_UNITS 56
// Bytes of one unit of the TS ring (64 transport packets).
#define NX_TS_UNIT_BYTES 12032
#define NX_CAPTURE_PATH_MAX 260

// Bytes of one stream unit by stream type (0..7), as the driver's interface
// fixes them; 0 for any other type.
inline int32_t nx_stream_unit_size(int32_t type) {
  switch (type) {
    case 0:
    case 1:
    case 4:
    case 5:
      return 0x2F00;
    case 2:
    case 6:
      return 0xF00;
    case 3:
    case 7:
      return 0x10010;
    default:
      return 0;
  }
}

#define IOCTL_NX_GET_INFO CTL_CODE(FILE_DEVICE_UNKNOWN, 1003, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_GET_RF_INFO CTL_CODE(FILE_DEVICE_UNKNOWN, 1004, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_SCAN CTL_CODE(FILE_DEVICE_UNKNOWN, 1005, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_SET_CHANNEL CTL_CODE(FILE_DEVICE_UNKNOWN, 1006, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_STOP_STREAM CTL_CODE(FILE_DEVICE_UNKNOWN, 1007, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_OPEN_STREAM CTL_CODE(FILE_DEVICE_UNKNOWN, 1008, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_READ_STREAM CTL_CODE(FILE_DEVICE_UNKNOWN, 1009, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_NX_TS_CONTROL CTL_CODE(FILE_DEVICE_UNKNOWN, 1010, METHOD_NEITHER, FILE_ANY_ACCESS)
// The demultiplexer's read of the TS ring: input NxTsReadRequest; output the
// bytes taken from the ring (at most outSize), their count in *returned. The
// ring's read index moves past them. Succeeds with 0 bytes when the ring is
// empty; the named event NX_TS_EVENT_NAME is set whenever bytes arrive.
#define IOCTL_NX_TS_READ CTL_CODE(FILE_DEVICE_UNKNOWN, 1011, METHOD_NEITHER, FILE_ANY_ACCESS)
#define NX_TS_EVENT_NAME L"Nx3420TsEvent"

#pragma pack(push, 1)
// One service as the driver's scan reports it (64 bytes).
struct ServiceRecord {
  char label[32];
  int32_t type;
  int32_t sid;
  int32_t sco;
  int32_t ch;
  int32_t p;
  int32_t app;
  int32_t data_length;
  int32_t word2;
};

#define NX_MAX_SERVICES 128

// One ensemble (one frequency) with its services (8240 bytes).
struct EnsembleRecord {
  int32_t frequency;
  int32_t serviceCount;
  int32_t rfScore;
  int32_t driverWord;
  char label[32];
  ServiceRecord services[NX_MAX_SERVICES];
};

// RF record of one tuner (20 bytes).
struct NxRfInfo {
  int32_t quality;
  int32_t signal;
  uint32_t snr;
  uint32_t video_errors;
  uint32_t cer;
};
#pragma pack(pop)

static_assert(sizeof(ServiceRecord) == 64);
static_assert(sizeof(EnsembleRecord) == 8240);
static_assert(sizeof(NxRfInfo) == 20);

// The marker in tuner 0's cer that the driver cannot talk to the chip.
#define NX_CER_COMM_ERROR 0xFF000001u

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
enum NxTsOp : int32_t {
  NX_TS_RESET = 2,
  NX_TS_FEED = 4,
  NX_TS_STATUS = 5,
  NX_TS_CAPTURE_STOP = 16,
  NX_TS_CAPTURE_START = 17
};
struct NxTsControlRequest {
  int32_t op;
  int32_t writeIndex;
  int32_t readIndex;
  void* data;
  int32_t length;
};
// With 64-bit pointers: 32 bytes. Never leaves the process (see above).
static_assert(sizeof(void*) != 8 || sizeof(NxTsControlRequest) == 32);

// Open-stream request: stream type, event, unit size, unit count (3).
struct NxOpenStreamRequest {
  int32_t type;
  HANDLE event;
  int32_t unitSize;
  int32_t unitCount;
};
// With 64-bit handles: 24 bytes. Never leaves the process (see above).
static_assert(sizeof(void*) != 8 || sizeof(NxOpenStreamRequest) == 24);

// Scan input {mode, frequency}.
struct NxScanRequest {
  int32_t mode;
  int32_t frequency;
};
static_assert(sizeof(NxScanRequest) == 8);

// The demultiplexer's TS read: how long the driver may wait for bytes (0:
// answer at once).
struct NxTsReadRequest {
  int32_t waitMs;
};
