// The home view's antenna level 0..6 from the modem status record
// (WM_COPYDATA 9991): received signal strength in dBm lowered by a poor
// Ec/Io.
#pragma once

int AntennaLevel(float rssi, float ecio);
