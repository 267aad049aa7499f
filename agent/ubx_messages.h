// The receiver's binary set-up messages (UBX): navigation engine settings
// (CFG-NAV5) and the restart request (CFG-RST), framed with their 8-bit
// Fletcher checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum GpsResetType : int { GPS_RESET_HOT = 0, GPS_RESET_WARM = 1, GPS_RESET_COLD = 2 };

// Frames one message: B5 62, class, id, little-endian length, payload, and
// the checksum over class through payload.
std::vector<uint8_t> UbxFrame(uint8_t cls, uint8_t id, const uint8_t* payload, size_t length);

// CFG-NAV5 (44 bytes): portable model, auto 2D/3D, 5 degrees elevation mask,
// DOP masks 25.0, accuracy masks 100 m and 300 m, static hold 100 cm/s.
std::vector<uint8_t> UbxCfgNav5();

// CFG-RST (12 bytes), controlled software reset, clearing the battery-backed
// data of the given restart type. Empty for other types.
std::vector<uint8_t> UbxCfgRst(int type);
