// Plain records that cross programs, little-endian, with fixed layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)
// The Agent's GPS fix. Crosses programs in WM_COPYDATA 0x506 and GetGpsData.
struct GpsPosition {
  int32_t valid;
  int32_t year, month, day, hour, minute, second;  // UTC
  uint32_t reserved0;
  double latitude;   // degrees, north positive
  double longitude;  // degrees, east positive
  double altitude;   // metres
  double speed;      // knots
  double course;     // degrees
  int32_t counter[3];
  uint32_t reserved1;
};
#pragma pack(pop)
static_assert(sizeof(GpsPosition) == 88);
static_assert(offsetof(GpsPosition, reserved0) == 28);
static_assert(offsetof(GpsPosition, latitude) == 32);
static_assert(offsetof(GpsPosition, course) == 64);
static_assert(offsetof(GpsPosition, counter) == 72);
static_assert(offsetof(GpsPosition, reserved1) == 84);

// Request ids of the Agent's queue "Message Queue".
enum AgentRequestId : int32_t {
  REQ_DIAL = 19,
  REQ_ANSWER = 20,
  REQ_HANG_UP = 21,
  REQ_SEND_SMS = 22,
  REQ_SET_OWN_NUMBER = 26,
  REQ_VOLUME = 28,
  REQ_MIC_GAIN = 29,
  REQ_DTMF = 30,
  REQ_MODEM_RESET = 31,
  REQ_ROUTE_CANCEL = 32,
  REQ_ROUTE_SEARCH = 33,
  REQ_ROUTE_REPLAY = 34,
  REQ_DATA_CONNECT = 35,
  REQ_DATA_DISCONNECT = 36,
  REQ_POSITION_REPORT = 37,
  REQ_GPS_RESET = 38,
  REQ_LINK_PROGRAM = 39,
  REQ_CHECK_SOCKET = 40,
};

struct RoutePoint {
  int32_t first;
  int32_t second;
  int32_t flag;
};

// One 224-byte record of "Message Queue": the id at offset 0, then a payload
// whose layout depends on the id. Text fields are NUL-terminated narrow text.
union AgentRequest {
  struct {
    int32_t id;
    union {
      char number[24];  // REQ_DIAL, REQ_SET_OWN_NUMBER
      struct {
        char number[24];    // 4
        char text[168];     // 28
        char callback[24];  // 196
        int32_t encoding;   // 220: 2 = text already hexadecimal
      } sms;
      int32_t value;  // REQ_VOLUME, REQ_MIC_GAIN, REQ_DTMF, REQ_MODEM_RESET, REQ_LINK_PROGRAM, REQ_CHECK_SOCKET,
                      // REQ_GPS_RESET
      struct {
        int32_t first, second, flag;
      } route;  // REQ_ROUTE_SEARCH
      struct {
        uint32_t count;  // at most 4
        RoutePoint points[4];
      } replay;  // REQ_ROUTE_REPLAY
      struct {
        int32_t id;
        int32_t period;  // seconds, 0 = ignored
      } report;          // REQ_POSITION_REPORT
    };
  };
  uint8_t bytes[224];
};
static_assert(sizeof(AgentRequest) == 224);
static_assert(offsetof(AgentRequest, number) == 4);
static_assert(offsetof(AgentRequest, sms.text) == 28);
static_assert(offsetof(AgentRequest, sms.callback) == 196);
static_assert(offsetof(AgentRequest, sms.encoding) == 220);
static_assert(offsetof(AgentRequest, replay.points) == 8);
static_assert(offsetof(AgentRequest, report.period) == 8);
