#include "ubx_messages.h"

std::vector<uint8_t> UbxFrame(uint8_t cls, uint8_t id, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> m(6 + length + 2);
  m[0] = 0xB5;
  m[1] = 0x62;
  m[2] = cls;
  m[3] = id;
  m[4] = static_cast<uint8_t>(length & 0xFF);
  m[5] = static_cast<uint8_t>(length >> 8);
  for (size_t i = 0; i < length; ++i) m[6 + i] = payload[i];
  uint8_t a = 0, b = 0;
  for (size_t i = 2; i < 6 + length; ++i) {
    a = static_cast<uint8_t>(a + m[i]);
    b = static_cast<uint8_t>(b + a);
  }
  m[6 + length] = a;
  m[7 + length] = b;
  return m;
}

std::vector<uint8_t> UbxCfgNav5() {
  static const uint8_t payload[36] = {
      0xFF, 0xFF,              // mask: apply all
      0x00,                    // dynamic model: portable
      0x03,                    // fix mode: auto 2D/3D
      0x00, 0x00, 0x00, 0x00,  // fixed altitude
      0x10, 0x27, 0x00, 0x00,  // fixed-altitude variance 10000
      0x05,                    // minimum elevation, degrees
      0x00,                    // dead-reckoning limit
      0xFA, 0x00,              // position DOP mask 25.0
      0xFA, 0x00,              // time DOP mask 25.0
      0x64, 0x00,              // position accuracy mask, m
      0x2C, 0x01,              // time accuracy mask, m
      0x64,                    // static-hold threshold, cm/s
      0x00,                    // DGPS time-out
                               // twelve reserved zeros
  };
  return UbxFrame(0x06, 0x24, payload, sizeof payload);
}

std::vector<uint8_t> UbxCfgRst(int type) {
  uint16_t mask;
  switch (type) {
    case GPS_RESET_HOT:
      mask = 0x0000;
      break;
    case GPS_RESET_WARM:
      mask = 0x0001;
      break;
    case GPS_RESET_COLD:
      mask = 0xFFFF;
      break;
    default:
      return {};
  }
  const uint8_t payload[4] = {static_cast<uint8_t>(mask & 0xFF), static_cast<uint8_t>(mask >> 8), 0x01, 0x00};
  return UbxFrame(0x06, 0x04, payload, sizeof payload);
}
