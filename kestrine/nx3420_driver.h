// The tuner driver interface: the only access of the player to the T-DMB
// tuner, a stream driver loaded from its dll and opened as "NXI1:". Plain
// functions over the driver handle and nine stream slots; control calls
// return 1 for success and 0 for failure (0 without a driver).
#pragma once

#include <windows.h>

#include "nxlib_types.h"
#include "shared/nx3420_ioctl.h"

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
