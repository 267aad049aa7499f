// The window server's wire protocol: fixed little records over Unix stream
// sockets, each a header then a body of header.size - sizeof(header) bytes.
//
// Connections:
// - control: a program's calls to the server (one request, one answer with
//   the same type and seq), and the control tool's calls;
// - events: the server's posts to a program (input, message box answers,
//   quit), one per program;
// - peer: a direct connection between two programs, carrying posted and
//   sent messages and the answers to sent messages both ways.
// A record with a bad size or an unknown type ends that connection only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pl_user.h"

namespace ws {

constexpr uint32_t kMaxRecord = PL_COPYDATA_MAX + 32 * 1024;  // a record carries at most one WM_COPYDATA
constexpr int kClassChars = 64;
constexpr int kTitleChars = 256;
constexpr int kTableSlots = 4096;  // window table size: at most 4095 windows
constexpr int kScreenW = 800;
constexpr int kScreenH = 480;

enum Type : uint16_t {
  // control requests (program -> server); answers carry the same type
  kHello = 1,          // HelloBody -> Result
  kCreate = 2,         // CreateBody -> Result (hwnd in value)
  kDestroy = 3,        // HwndBody -> Result
  kUpdate = 4,         // UpdateBody -> Result
  kZOrder = 5,         // ZOrderBody -> Result
  kSetForeground = 6,  // HwndBody -> Result (previous)
  kGetForeground = 7,  // empty -> Result
  kFind = 8,           // FindBody -> Result
  kEnum = 9,           // empty -> HwndList
  kInfo = 10,          // HwndBody -> InfoBody (hwnd 0 when unknown)
  kRegisterMsg = 11,   // NameBody -> Result
  kSetCapture = 12,    // HwndBody -> Result
  kTouch = 13,         // InputBody -> Result
  kKey = 14,           // InputBody -> Result
  kList = 15,          // empty -> InfoList
  kShot = 16,          // PathBody (a file name in <root>/run/shots) -> Result
  kAnswer = 17,        // AnswerBody -> Result
  kFromPoint = 18,     // InputBody -> Result
  kHelloEvents = 19,   // HelloBody, no answer: this connection carries events
  kChar = 20,          // InputBody (vk: one UTF-16 unit) -> Result
  kLookupMsg = 21,     // NameBody -> Result (the number, 0 when not registered)
  kSurface = 22,       // HwndBody + the surface's descriptor (SCM_RIGHTS) -> Result
  kVideoPlane = 23,    // empty + a video plane's descriptor (SCM_RIGHTS) -> Result (the plane's id)
  kVideoGone = 24,     // PlaneBody -> Result
  kVideoShown = 25,    // empty -> Result (screen pixels that show a video picture now)
  // events and peer records
  kPost = 40,       // PostBody (+ nothing)
  kSend = 41,       // SendBody + copied bytes
  kReply = 42,      // ReplyBody
  kQuit = 43,       // empty: the server is going
  kHelloPeer = 44,  // HelloBody, first record of a peer connection
};

struct Header {
  uint32_t size;  // with the header
  uint16_t type;
  uint16_t flags;
  uint32_t seq;
};

struct HelloBody {
  uint32_t pid;
};
struct Result {
  int64_t value;
  uint32_t error;  // Win32 error when value signals failure
};
struct HwndBody {
  uint32_t hwnd;
};
struct CreateBody {
  uint32_t pid;
  uint32_t tid;
  uint32_t parent;
  uint32_t owner;
  uint32_t style;
  uint32_t exStyle;
  RECT rect;  // screen coordinates for top-level windows
  wchar_t className[kClassChars];
  wchar_t title[kTitleChars];
};
enum UpdateField : uint32_t {
  kFieldRect = 1,
  kFieldStyle = 2,
  kFieldTitle = 4,
};
struct UpdateBody {
  uint32_t hwnd;
  uint32_t fields;
  uint32_t style;
  uint32_t exStyle;
  RECT rect;
  wchar_t title[kTitleChars];
};
struct ZOrderBody {
  uint32_t hwnd;
  int32_t after;  // a window, or 0 top, 1 bottom, -1 topmost, -2 not topmost
};
struct FindBody {
  uint32_t hasClass;
  uint32_t hasTitle;
  wchar_t className[kClassChars];
  wchar_t title[kTitleChars];
};
struct NameBody {
  wchar_t name[kTitleChars];
};
struct InfoBody {
  uint32_t hwnd;
  uint32_t pid;
  uint32_t tid;
  uint32_t parent;
  uint32_t owner;
  uint32_t style;
  uint32_t exStyle;
  uint32_t foreground;
  RECT rect;
  wchar_t className[kClassChars];
  wchar_t title[kTitleChars];
};
struct InputBody {
  int32_t kind;  // touch: 0 down, 1 move, 2 up; key: 1 down, 0 up; char: 0
  int32_t x;
  int32_t y;
  uint32_t vk;
};
struct PlaneBody {
  uint32_t id;
};
struct PathBody {
  char path[1024];
};
struct AnswerBody {
  uint32_t hwnd;
  int32_t id;
};
// Messages between programs. wParam and lParam travel as 64-bit values.
struct PostBody {
  uint32_t hwnd;
  uint32_t tid;  // thread target when hwnd is 0
  uint32_t msg;
  uint32_t pad;
  uint64_t wParam;
  int64_t lParam;
};
enum SendFlags : uint16_t {
  kSendNotify = 1,    // no answer wanted
  kSendCopyData = 2,  // WM_COPYDATA: lParam is rebuilt from the bytes
};
struct SendBody {
  uint64_t id;
  uint32_t hwnd;
  uint32_t msg;
  uint64_t wParam;
  int64_t lParam;
  uint64_t cdsData;  // dwData of WM_COPYDATA
  uint32_t cdsBytes;
  uint32_t pad;
};
struct ReplyBody {
  uint64_t id;
  int64_t result;
};

// One slot of the window table that the server shares with its programs
// (a file mapped read-only by programs): who owns a live window handle.
struct TableSlot {
  uint32_t hwnd;  // 0 when free; read with acquire order
  uint32_t pid;
  uint32_t tid;
  uint32_t topLevel;
};

inline uint32_t hwnd_slot(uint32_t hwnd) { return hwnd & (kTableSlots - 1); }

// Set in the environment of a process that spawned the server program, and
// so of every program under it: such a program never starts a server of its
// own (see pl_winserver_spawn).
constexpr const char* kServedEnv = "TERMINAL_WINSERVER_SPAWNED";

// The device root's run folder (made when missing) and its socket paths.
std::string run_dir();
std::string server_socket_path();
std::string table_path();
std::string peer_socket_path(uint32_t pid);

// Blocking full write / read of a record; false on any error. passFd, when
// not -1, travels with the record's first byte (SCM_RIGHTS).
bool write_record(int fd, uint16_t type, uint32_t seq, const void* body, size_t bodySize, const void* extra = nullptr,
                  size_t extraSize = 0, uint16_t flags = 0, int passFd = -1);
bool read_full(int fd, void* buf, size_t n);
// Reads one record into body (which is resized). False on error or bad size.
bool read_record(int fd, Header* h, std::string* body);
int connect_unix(const std::string& path);
int listen_unix(const std::string& path);
void copy_text(wchar_t* dst, int cap, const wchar_t* src);

}  // namespace ws
