/*
 * Loads the NX3420 stream driver through the Windows CE device manager and turns the player's
 * calls into DeviceIoControl requests on one device handle. The state they share sits in g_drv:
 * the device, its registration and a table of stream slots. libnx3420_init has to succeed first,
 * since requests fail while no device is open. Opening a stream creates an event and a shared
 * memory mapping; a read waits on the event, asks the driver for a unit index and hands out a
 * pointer into the mapping. The service calls add tuning and a unit length on top.
 */
#include "nx3420_driver.h"

#include <cstring>
#include <string>

#include "nxlib_trace.h"

namespace {

struct StreamSlot {
  NxOpenStreamRequest* request;  // null = closed
  HANDLE event;
  HANDLE mapping;
  uint8_t* view;
  // Set by libnx3420_open_service and reported by libnx3420_read_service; stays 0 for a stream
  // opened with libnx3420_open_stream alone.
  int32_t unitLength;
};

struct DriverState {
  HANDLE device = INVALID_HANDLE_VALUE;
  HANDLE registration = nullptr;
  int32_t tunerCount = 1;
  StreamSlot slots[NX_STREAM_SLOTS] = {};
  // requests[t] belongs to slots[t], whose request pointer refers to it while the stream is open.
  NxOpenStreamRequest requests[NX_STREAM_SLOTS] = {};
};

DriverState g_drv;

bool IsOpen() { return g_drv.device != INVALID_HANDLE_VALUE && g_drv.device != nullptr; }

// Returns 0 without calling the driver when no device is open. The byte count is not passed on, so
// callers preset their output variables and look only at the 0 or 1.
int Control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
  if (!IsOpen()) return 0;
  // DeviceIoControl needs this variable because no OVERLAPPED is given.
  DWORD returned = 0;
  return DeviceIoControl(g_drv.device, code, in, inSize, out, outSize, &returned, nullptr) ? 1 : 0;
}

int TsControl(NxTsControlRequest* req) { return Control(IOCTL_NX_TS_CONTROL, req, sizeof(*req), nullptr, 0); }

HANDLE OpenDevice() {
  return CreateFile(NX_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Copes with a half-opened slot, as each object is released only if present. The final reset also
// clears request, which marks the slot closed. The caller checks the range of t.
void CloseSlotObjects(int32_t t) {
  StreamSlot& s = g_drv.slots[t];
  if (s.view) UnmapViewOfFile(s.view);
  if (s.mapping) CloseHandle(s.mapping);
  if (s.event) CloseHandle(s.event);
  s = StreamSlot{};
}

// Takes down the registration of the device that handle h belongs to,
// whoever made it: the device manager's record names it.
void TakeDownDevice(HANDLE h) {
  DEVMGR_DEVICE_INFORMATION info{};
  info.dwSize = sizeof(info);
  if (!GetDeviceInformationByFileHandle(h, &info)) return;
  if (info.hDevice) {
    DeactivateDevice(info.hDevice);
    DeregisterDevice(info.hDevice);
  }
  // Forget the registration just removed, or libnx3420_release would deregister it a second time.
  if (info.hDevice == g_drv.registration) g_drv.registration = nullptr;
}

// Leaves g_drv.device open and returns 1, or returns 0 with the device still closed. A driver
// found running is taken down first; the second open then shows whether a new registration is
// needed.
int LoadDriver() {
  HANDLE h = OpenDevice();
  if (h != INVALID_HANDLE_VALUE) {
    // Already loaded (by another program, or by an earlier load that was
    // never released): take it down so that it is loaded afresh.
    TakeDownDevice(h);
    CloseHandle(h);
  }
  h = OpenDevice();
  if (h == INVALID_HANDLE_VALUE) {
    HANDLE reg = RegisterDevice(L"NXI", 1, NX_DRIVER_DLL, 0);
    if (!reg) return 0;
    // Stored before the open is tried, so that libnx3420_release can still undo the registration
    // if the open fails.
    g_drv.registration = reg;
    h = OpenDevice();
    if (h == INVALID_HANDLE_VALUE) return 0;
    g_drv.device = h;
    return 1;
  }
  // Still there (a driver that cannot be taken down): use it as it is.
  DEVMGR_DEVICE_INFORMATION info{};
  info.dwSize = sizeof(info);
  // Remember a registration made elsewhere too, so that libnx3420_release takes this driver down
  // as well.
  if (GetDeviceInformationByFileHandle(h, &info)) g_drv.registration = info.hDevice;
  g_drv.device = h;
  return 1;
}

}  // namespace

bool libnx3420_is_open() { return IsOpen(); }

int32_t libnx3420_unit_size(int32_t type) { return nx_stream_unit_size(type); }

int libnx3420_init() {
  // A second init (driver restart) first lets go of the open driver.
  if (IsOpen()) libnx3420_release();
  for (int t = 0; t < NX_STREAM_SLOTS; t++) g_drv.slots[t] = StreamSlot{};
  memset(g_drv.requests, 0, sizeof(g_drv.requests));
  int loaded = 0;
  // Up to three attempts, with a pause after each failed one.
  for (int attempt = 0; attempt < 3 && !loaded; attempt++) {
    loaded = LoadDriver();
    if (!loaded) Sleep(105);
  }
  if (!loaded) {
    libnx3420_release();
    nxlib_Trace("NxLib> Failed. NX3420 driver loading......");
    return 0;
  }
  int32_t in = 1;
  int32_t count = 0;
  // If the query fails or the count is negative, the previous value stays, which is 1 at first.
  if (Control(IOCTL_NX_GET_INFO, &in, sizeof(in), &count, sizeof(count)) && count >= 0) g_drv.tunerCount = count;
  return 1;
}

// Works from the inside out: streams are stopped, then their events and mappings closed, then the
// device handle, and the registration last. The registration is handled outside the IsOpen test
// because a failed load can leave one without an open device.
int libnx3420_release() {
  nxlib_Trace("NxLib> libnx3420_release");
  if (IsOpen()) {
    libnx3420_stop_all();
    for (int t = 0; t < NX_STREAM_SLOTS; t++)
      if (g_drv.slots[t].request || g_drv.slots[t].event) CloseSlotObjects(t);
    CloseHandle(g_drv.device);
    g_drv.device = INVALID_HANDLE_VALUE;
  }
  if (g_drv.registration) {
    DeactivateDevice(g_drv.registration);
    DeregisterDevice(g_drv.registration);
    g_drv.registration = nullptr;
  }
  return 1;
}

int libnx3420_get_tuner_count() { return g_drv.tunerCount; }

int libnx3420_get_info(int32_t what, int32_t* out) {
  int32_t in = what;
  // The answer goes through a local so that *out stays unchanged when the request fails.
  int32_t answer = 0;
  if (Control(IOCTL_NX_GET_INFO, &in, sizeof(in), &answer, sizeof(answer)) && out) *out = answer;
  return 1;
}

int libnx3420_set_channel(int32_t frequency, ServiceRecord* s, int32_t withVideo) {
  if (!s) return 0;
  char label[33];
  // The label is copied as 32 bytes and terminated here, so the record's own label need not end in
  // a zero.
  memcpy(label, s->label, 32);
  label[32] = 0;
  nxlib_Trace("NxLib> Tune Channel: %6d [%s]", frequency, label);
  nxlib_Trace("        t=%d sid=%08x sco=%08x ch=%08x p=%08x t=%08x", s->type, s->sid, s->sco, s->ch, s->p, s->app);
  if (!IsOpen()) return 0;
  NxSetChannelRequest req{};
  req.frequency = frequency;
  req.type = s->type;
  req.sid = s->sid;
  req.sco = s->sco;
  req.ch = s->ch;
  req.p = s->p;
  req.app = s->app;
  req.withVideo = withVideo;
  if (Control(IOCTL_NX_SET_CHANNEL, &req, sizeof(req), nullptr, 0)) {
    // The driver's results come back in the request structure itself, as no output buffer is
    // passed. The service record is changed only on success.
    s->data_length = req.unitLength;
    s->word2 = req.word2;
    nxlib_Trace("NxLib> set_channel....end=%d", 1);
    return 1;
  }
  nxlib_Trace("\nNxLib> Tune FAILED Ch: %6d [%s] t=%d sid=%08x sco=%08x ch=%08x p=%08x t=%08x", frequency, label,
              s->type, s->sid, s->sco, s->ch, s->p, s->app);
  return 0;
}

// size is in bytes and must cover at least one NxRfInfo. There are three results: 0 when the
// request fails, -1 when it succeeds but the first record carries NX_CER_COMM_ERROR, and 1
// otherwise, so test for > 0 and not for non-zero.
int libnx3420_get_rf_info(NxRfInfo* out, int32_t size) {
  if (!IsOpen() || !out || size < (int32_t)sizeof(NxRfInfo)) return 0;
  if (!Control(IOCTL_NX_GET_RF_INFO, nullptr, 0, out, (DWORD)size)) return 0;
  return out[0].cer == NX_CER_COMM_ERROR ? -1 : 1;
}

int libnx3420_scan(int32_t mode, int32_t frequency, void* out, int32_t size) {
  NxScanRequest req{mode, frequency};
  return Control(IOCTL_NX_SCAN, &req, sizeof(req), out, (DWORD)size);
}

// Uses the scan request with frequency 0; the driver's answer is received but not handed to the
// caller.
int libnx3420_power(int32_t mode) {
  NxScanRequest req{mode, 0};
  int32_t answer = 0;
  return Control(IOCTL_NX_SCAN, &req, sizeof(req), &answer, sizeof(answer));
}

int libnx3420_stop(int32_t type) {
  nxlib_Trace("NxLib> stop...(type:%d)", type);
  int32_t t = type;
  return Control(IOCTL_NX_STOP_STREAM, &t, sizeof(t), nullptr, 0);
}

int libnx3420_stop_all() {
  nxlib_Trace("NxLib> stop all...");
  int32_t t = 9;
  return Control(IOCTL_NX_STOP_STREAM, &t, sizeof(t), nullptr, 0);
}

int libnx3420_reset_buffer() {
  NxTsControlRequest req{NX_TS_RESET, 0, 0, nullptr, 0};
  return TsControl(&req);
}

int libnx3420_feed(const void* data, int32_t length) {
  NxTsControlRequest req{NX_TS_FEED, 0, 0, const_cast<void*>(data), length};
  return TsControl(&req);
}

// Either pointer may be null. On failure neither value is written.
int libnx3420_get_buffer_status(int32_t* readIndex, int32_t* writeIndex) {
  NxTsControlRequest req{NX_TS_STATUS, 0, 0, nullptr, 0};
  int r = TsControl(&req);
  if (r) {
    if (readIndex) *readIndex = req.readIndex;
    if (writeIndex) *writeIndex = req.writeIndex;
  }
  return r;
}

int libnx3420_get_buffer_fill() {
  int32_t rd = 0, wr = 0;
  if (!libnx3420_get_buffer_status(&rd, &wr)) return -1;
  // The indexes wrap around in a ring. Read 8 and write 5 give -3, corrected to NX_TS_RING_UNITS -
  // 3; equal indexes count as empty. -1 is kept for a failed query.
  int fill = wr - rd;
  return fill < 0 ? fill + NX_TS_RING_UNITS : fill;
}

int libnx3420_capture(int32_t start, LPCWSTR path) {
  if (start) {
    size_t len = path ? wcslen(path) : 0;
    if (len > NX_CAPTURE_PATH_MAX) return 0;
    // The length is in bytes without the terminator: a path of 10 characters gives 20. A null path
    // is sent with length 0.
    NxTsControlRequest req{NX_TS_CAPTURE_START, 0, 0, const_cast<wchar_t*>(path), (int32_t)(len * 2)};
    return TsControl(&req);
  }
  NxTsControlRequest req{NX_TS_CAPTURE_STOP, 0, 0, nullptr, 0};
  return TsControl(&req);
}

int libnx3420_check_capture_file(LPCWSTR path) {
  if (!IsOpen() || !path) return 0;
  // Stop the capture before opening the file, as the open below asks for exclusive access.
  int result = libnx3420_capture(0, nullptr);
  HANDLE f = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return result;
  uint8_t head[188];
  DWORD read = 0;
  BOOL ok = ReadFile(f, head, sizeof(head), &read, nullptr);
  // Closed before the rename, since the handle was opened without sharing.
  CloseHandle(f);
  // 0x47 is the sync byte that starts each 188-byte transport stream packet. A file shorter than
  // one packet is not judged and keeps its name.
  if (ok && read == sizeof(head) && head[0] != 0x47) {
    // No transport stream: the capture holds sound only ("x.ts" -> "x.mp2").
    std::wstring renamed(path);
    if (renamed.size() >= 5) {
      renamed.replace(renamed.size() - 2, 2, L"mp2");
      // The new name is one character longer, and MAX_PATH includes the terminator. With MAX_PATH
      // at 260, a path of 259 characters would grow to 260 and is refused.
      if (renamed.size() >= MAX_PATH) {
        nxlib_Trace("NxLib> capture file: the name ending in mp2 would be %d characters, longer than a path may be",
                    (int)renamed.size());
        return 0;
      }
      if (!MoveFile(path, renamed.c_str()))
        nxlib_Trace("NxLib> capture file: rename failed (%u)", (unsigned)GetLastError());
    }
  }
  return ok ? 1 : 0;
}

// Any earlier objects of the slot are closed first, and each failure closes what was created so
// far, so the slot ends up either fully open or empty.
int libnx3420_open_stream(int32_t t) {
  if (!IsOpen() || t < 0 || t >= NX_STREAM_SLOTS) return 0;
  const int32_t unit = libnx3420_unit_size(t);
  if (unit == 0) return 0;
  CloseSlotObjects(t);
  NxOpenStreamRequest& req = g_drv.requests[t];
  req = NxOpenStreamRequest{};
  StreamSlot& s = g_drv.slots[t];
  wchar_t name[32];
  wsprintf(name, L"Nx3420EventH%d", t);
  // Auto-reset and initially unsignalled: each signal releases one wait in libnx3420_read_stream.
  s.event = CreateEvent(nullptr, FALSE, FALSE, name);
  if (!s.event) {
    CloseSlotObjects(t);
    return 0;
  }
  req = NxOpenStreamRequest{t, s.event, unit, NX_STREAM_UNITS};
  wsprintf(name, L"Nx3420Stream%d", t);
  // Backed by the paging file and sized for NX_STREAM_UNITS units in a row. The request carries
  // the event handle but not this mapping.
  s.mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, (DWORD)unit * NX_STREAM_UNITS, name);
  if (s.mapping) s.view = static_cast<uint8_t*>(MapViewOfFile(s.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!s.view) {
    nxlib_Trace("NxLib> OpenStream[%d]: MapViewOfFile...fail.", t);
    CloseSlotObjects(t);
    return 0;
  }
  if (!Control(IOCTL_NX_OPEN_STREAM, &req, sizeof(req), nullptr, 0)) {
    CloseSlotObjects(t);
    return 0;
  }
  // Set only once the driver has accepted the stream; until then libnx3420_read_stream refuses the
  // slot.
  s.request = &req;
  return 1;
}

// On success *unit points into the shared mapping, not to a copy, so it must not be used after the
// slot is closed. With units of 4096 bytes, index 2 lies at offset 8192.
int libnx3420_read_stream(int32_t t, uint8_t** unit, int32_t timeoutMs) {
  if (t < 0 || t >= NX_STREAM_SLOTS || !g_drv.slots[t].request || !unit) return 0;
  StreamSlot& s = g_drv.slots[t];
  // A timeout is not an error here: the driver is still asked for a unit, and its index decides
  // the result.
  if (WaitForSingleObject(s.event, (DWORD)timeoutMs) == WAIT_FAILED) return 0;
  int32_t in = t;
  int32_t index = -1;
  if (!Control(IOCTL_NX_READ_STREAM, &in, sizeof(in), &index, sizeof(index))) return 0;
  if (index < 0 || index >= NX_STREAM_UNITS) return 0;
  *unit = s.view + (size_t)index * (size_t)s.request->unitSize;
  return 1;
}

// The driver is told to stop before the event and mapping go away; its answer does not affect the
// result.
int libnx3420_close_stream(int32_t t) {
  if (t < 0 || t >= NX_STREAM_SLOTS) return 0;
  libnx3420_stop(t);
  CloseSlotObjects(t);
  return 1;
}

// Tunes first, because the unit length comes from the service record that libnx3420_set_channel
// fills in. If tuning or opening fails, the slot is left closed.
int libnx3420_open_service(int32_t t, int32_t frequency, ServiceRecord* service) {
  if (t < 0 || t >= NX_STREAM_SLOTS) return 0;
  g_drv.slots[t].unitLength = 0;
  if (libnx3420_set_channel(frequency, service, 1)) {
    int32_t length = (t == 3 || t == 7) ? 0x10010 : service->data_length;
    if (libnx3420_open_stream(t)) {
      // Stored after the open, because libnx3420_open_stream resets the whole slot, this field
      // included.
      g_drv.slots[t].unitLength = length;
      return 1;
    }
  }
  CloseSlotObjects(t);
  libnx3420_stop(t);
  return 0;
}

// *length is written only on a successful read. With a unit size of 4096, a stored length of 1000
// is reported as it is, while 5000 or -1 becomes 4096.
int libnx3420_read_service(int32_t t, uint8_t** unit, int32_t* length, int32_t timeoutMs) {
  if (t < 0 || t >= NX_STREAM_SLOTS) return 0;
  int r = libnx3420_read_stream(t, unit, timeoutMs);
  if (r && length) {
    // Never report more than the unit holds.
    int32_t l = g_drv.slots[t].unitLength;
    int32_t cap = g_drv.slots[t].request ? g_drv.slots[t].request->unitSize : 0;
    *length = (l < 0 || l > cap) ? cap : l;
  }
  return r;
}

void libnx_dshow_set_registry_nx3420_Hwnd(HWND hwnd, int32_t message) {
  nxlib_Trace("libnx_dshow_set_registry_nx3420_Hwnd(Hwnd:%X, dwEventID:%X", (unsigned)(uintptr_t)hwnd,
              (unsigned)message);
  HKEY key = nullptr;
  DWORD disp = 0;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Nexilion\\nx3420", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                     &disp) != ERROR_SUCCESS) {
    // If the key cannot be created, try opening an existing one; if that fails too, nothing is
    // written.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Nexilion\\nx3420", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
      return;
  }
  struct {
    const wchar_t* name;
    DWORD value;
    const char* trace;
  } values[] = {{L"Hwnd", (DWORD)(uintptr_t)hwnd, "NxLib> read registry: Hwnd=%X"},
                {L"dwEventID", (DWORD)message, "NxLib> read registry: dwEventID=%X"}};
  for (auto& v : values) {
    RegSetValueEx(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.value), sizeof(DWORD));
    // Read the value back so that the trace shows what the registry holds; back stays 0 if nothing
    // can be read.
    DWORD back = 0, type = 0, size = sizeof(back);
    RegQueryValueEx(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(&back), &size);
    nxlib_Trace(v.trace, (unsigned)back);
  }
  RegCloseKey(key);
}
