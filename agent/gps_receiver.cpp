/*
 * Owns the receiver's device handle, the parser and the position record that the parser fills.
 * ReadGPS and ResetGPS do nothing until OpenGPS has succeeded. Each read passes the driver's text
 * through the parser into position_, which then goes to the sink and to the reports that are due;
 * a restart clears that record and starts a new parser on it.
 */
#include "gps_receiver.h"

#include "agent_log.h"
#include "ubx_messages.h"

int GpsReceiver::OpenGPS(int open) {
  if (!open) {
    if (IsOpen()) {
      CloseHandle(device_);
      device_ = INVALID_HANDLE_VALUE;
      parser_.reset();
    }
    return 1;
  }
  if (IsOpen()) return 1;
  HANDLE h = CreateFile(kDevice, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    AgentLog("[E] Fail to CreateFile(COM2) %lu", static_cast<unsigned long>(GetLastError()));
    return 0;
  }
  device_ = h;
  parser_ = std::make_unique<NmeaParser>(&position_);
  WriteUbx(UbxCfgNav5());
  return 1;
}

bool GpsReceiver::WriteUbx(const std::vector<uint8_t>& message) {
  DWORD returned = 0;
  if (!DeviceIoControl(device_, IOCTL_GPS_WRITE_UBX, const_cast<uint8_t*>(message.data()),
                       static_cast<DWORD>(message.size()), nullptr, 0, &returned, nullptr)) {
    AgentLog("[E] DeviceIoControl(COM2) 0x1B0084");
    return false;
  }
  return true;
}

void GpsReceiver::ReadGPS(uint32_t tick) {
  if (!IsOpen()) return;
  char buffer[kReadSize];
  DWORD count = 0;
  if (!DeviceIoControl(device_, IOCTL_GPS_READ_NMEA, nullptr, 0, buffer, sizeof buffer, &count, nullptr)) {
    AgentLog("[E] DeviceIoControl(COM2) 0x1B0080");
    return;
  }
  if (count > sizeof buffer) count = sizeof buffer;
  // Only these two fields are cleared, so a second without text reports no fix but keeps the last
  // coordinates and the running total in counter[0].
  position_.valid = 0;
  position_.counter[1] = 0;
  parser_->Parse(buffer, count);
  if (position_.valid == 1 || position_.counter[1] != 0) coldSearch_ = false;
  sink_->NotifyGpsPosition(position_);
  reports_.Serve(tick, [this](int32_t id) { return sink_->SendPositionReport(id, position_); });
}

void GpsReceiver::ResetGPS(int type) {
  if (!IsOpen()) return;
  std::vector<uint8_t> message = UbxCfgRst(type);
  if (message.empty()) return;
  AgentLog("ResetGPS(%d)", type);
  if (!WriteUbx(message)) return;
  // The receiver restarts without its fix. The text it sent before the
  // restart is dropped unread, and the position is cleared and reported at
  // once: until the receiver sends a fix again nobody reads the old one as
  // a result of the restart.
  char buffer[kReadSize];
  DWORD count = 0;
  // A read that does not fill the buffer has emptied the driver's text. The limit of 16 reads,
  // 16384 bytes, ends the loop even if text keeps arriving.
  for (int reads = 0; reads < kMaxDrainReads; ++reads)
    if (!DeviceIoControl(device_, IOCTL_GPS_READ_NMEA, nullptr, 0, buffer, sizeof buffer, &count, nullptr) ||
        count < sizeof buffer)
      break;
  coldSearch_ = type == GPS_RESET_COLD;
  const int32_t sentences = position_.counter[0];
  position_ = GpsPosition{};
  position_.counter[0] = sentences;
  // A new parser also forgets a half-received sentence, which must not be joined to text sent
  // after the restart.
  parser_ = std::make_unique<NmeaParser>(&position_);
  sink_->NotifyGpsPosition(position_);
}
