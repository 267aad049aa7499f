// The GPS receiver on the driver "COM2:": set-up and restart by UBX, the
// once-a-second NMEA read into the GpsPosition, and the position reports.
// Runs on the Agent's window thread.
#pragma once

#include <windows.h>

#include <memory>

#include "nmea_parser.h"
#include "position_report.h"
#include "shared/records.h"

#define IOCTL_GPS_READ_NMEA 0x1B0080u
#define IOCTL_GPS_WRITE_UBX 0x1B0084u

// Where the receiver's results go (MiddleWare's NotifyGpsPosition and
// SendPositionReport).
class GpsSink {
 public:
  virtual ~GpsSink() = default;
  virtual void NotifyGpsPosition(const GpsPosition& position) = 0;
  // 0 = MiddleWare drops this report id.
  virtual int SendPositionReport(int32_t id, const GpsPosition& position) = 0;
};

class GpsReceiver {
 public:
  static constexpr const wchar_t* kDevice = L"COM2:";
  static constexpr DWORD kReadSize = 1024;
  // Reads at most that drop the text received before a restart.
  static constexpr int kMaxDrainReads = 16;

  explicit GpsReceiver(GpsSink* sink) : sink_(sink) {}
  ~GpsReceiver() { OpenGPS(0); }

  // OpenGPS(1) opens the device, creates the parser and sends CFG-NAV5;
  // returns 0 when the device cannot be opened. OpenGPS(0) closes it.
  int OpenGPS(int open);
  bool IsOpen() const { return device_ != INVALID_HANDLE_VALUE; }

  // Reads the NMEA text since the last read, notifies the position, then
  // serves the due reports; tick is the agent's tick counter.
  void ReadGPS(uint32_t tick);

  // 0 hot, 1 warm, 2 cold; other types and a closed device do nothing.
  // A restart sent drops the text received before it and reports the
  // position cleared (no fix) until the receiver sends a fix again.
  void ResetGPS(int type);
  void SetPositionReport(int32_t id, int32_t period, uint32_t tick) { reports_.SetPositionReport(id, period, tick); }

  // A cold start was sent and the receiver has sent no fix since: it is
  // searching from nothing, and another cold start would only begin that
  // search again.
  bool ColdStartUnderWay() const { return coldSearch_; }

  const GpsPosition& position() const { return position_; }
  const PositionReportTable& reports() const { return reports_; }

 private:
  bool WriteUbx(const std::vector<uint8_t>& message);

  GpsSink* sink_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  GpsPosition position_ = {};
  std::unique_ptr<NmeaParser> parser_;
  PositionReportTable reports_;
  bool coldSearch_ = false;
};
