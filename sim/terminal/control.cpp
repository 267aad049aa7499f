/*
 * Carries out the tool's commands on a terminal that runs in other processes: input and messages
 * go through the window server, pins through the device root, and status, logs and the run loop
 * read what the supervisor and its folders tell. control_command checks arguments, then, where the
 * command needs it, that the terminal is up, and only then acts. Results are exit codes: 0 done, 1
 * failed, 2 wrong use, 3 not running. control_run attaches to a terminal or boots one, and its
 * waits end when the signal handler sets g_interrupted.
 */
#include "control.h"

#include <windows.h>

#include <dirent.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "commands.h"
#include "device_image.h"
#include "leftovers.h"
#include "peripheral_status.h"
#include "peripherals.h"
#include "pl_display.h"
#include "pl_platform.h"
#include "pl_terminal_devices.h"
#include "pl_winserver.h"
#include "shared/messages.h"
#include "supervisor.h"
#include "supervisor_request.h"
#include "term_text.h"

namespace term {
namespace {

// Text of the last usage error, read through control_error(). It is not cleared on success, so it
// only means something right after a command returned 2.
std::string g_error;

// Prints nothing: the text waits in g_error for the caller, unlike failed(), which writes to
// stderr at once and leaves g_error alone.
int bad(const std::string& why) {
  g_error = why;
  return 2;
}

int failed(const std::string& why) {
  std::fprintf(stderr, "terminal: %s\n", why.c_str());
  return 1;
}

// Accepts a whole number within lo..hi and nothing after it. Base 0 lets strtol read the prefix:
// "0x10" is 16 and "010" is octal, 8. *out is written only on success, so a caller may preset a
// default, as control_run does with the settle time.
bool parse_int(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  // strtol sets errno on overflow but does not clear it, so an old error would make a good number
  // fail.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Needs the status "up" as well as a supervisor: while the status is anything else, commands
// answer 3. control_status, live_view and control_run ask for the pid alone, so they also accept a
// terminal in another state.
bool running() { return supervisor_pid() != 0 && supervisor_status() == "up"; }

int not_running() {
  std::fprintf(stderr, "terminal: not running (terminal boot)\n");
  return 3;
}

// X Y on the screen.
bool parse_point(const std::vector<std::string>& args, long* x, long* y) {
  return args.size() == 2 && parse_int(args[0], 0, 799, x) && parse_int(args[1], 0, 479, y);
}

// Turns a key name or number into a virtual key code, 0 when it is neither. The order of the tests
// decides what short input means: names first, then F1 to F12, then a single letter or digit, then
// a number.
UINT key_code(const std::string& s) {
  static const std::map<std::string, UINT> names = {
      {"RETURN", 0x0D}, {"ENTER", 0x0D}, {"ESCAPE", 0x1B}, {"ESC", 0x1B},   {"LEFT", 0x25},
      {"UP", 0x26},     {"RIGHT", 0x27}, {"DOWN", 0x28},   {"SPACE", 0x20}, {"BACK", 0x08},
      {"TAB", 0x09},    {"HOME", 0x24},  {"END", 0x23},
  };
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (names.count(u)) return names.at(u);
  long n;
  // F1 is 0x70, so F5 gives 0x6F + 5 = 0x74. A lone "F" is too short for this test and becomes the
  // letter key below.
  if (u.size() >= 2 && u[0] == 'F' && parse_int(u.substr(1), 1, 12, &n)) return static_cast<UINT>(0x6F + n);
  // A single digit is the key with that digit, not a code: "7" gives 0x37. Code 7 itself has to be
  // written "0x7".
  if (u.size() == 1 && std::isalnum(static_cast<unsigned char>(u[0]))) return static_cast<UINT>(u[0]);
  if (parse_int(s, 1, 254, &n)) return static_cast<UINT>(n);
  return 0;
}

// Posts a message to every top-level window; the number of windows.
int post_to_all(UINT msg, WPARAM wp, LPARAM lp) {
  std::vector<PlWindowInfo> windows;
  // -1 tells an unreachable window server from 0, a list in which no window took the message.
  if (!pl_ws_list_windows(&windows)) return -1;
  int n = 0;
  for (const PlWindowInfo& w : windows)
    if (PostMessage(w.hwnd, msg, wp, lp)) ++n;
  return n;
}

// Sets a pin and says what that did (`done`) and what undoes it. The pins
// live in the device root: a level set while the terminal is off holds for
// its next boot, which is said.
int set_pin(long pin, int level, const std::string& done, const std::string& undo) {
  if (!pl_gpio_set_level(static_cast<int>(pin), level)) return failed("cannot set the pin");
  // The level is already set at this point; whether the terminal runs changes only the wording.
  std::string line = done + " (pin " + std::to_string(pin) + " at " + std::to_string(level) + ")";
  if (!running())
    line += ": the terminal does not run; pin " + std::to_string(pin) + " stays at " + std::to_string(level) +
            " for its next boot";
  std::printf("%s%s\n", line.c_str(), undo.empty() ? "" : (" (" + undo + ")").c_str());
  return 0;
}

// Keys 0 to 3 use their own number as the pin. Keys and reverse gear are active low: pressed or
// engaged is level 0, released is level 1. The raw "pin" form passes its level on unchanged.
int gpio(const std::vector<std::string>& a) {
  long n = 0;
  if (a.size() == 3 && a[0] == "key" && parse_int(a[1], 0, 3, &n) && (a[2] == "press" || a[2] == "release")) {
    const std::string key = "key " + a[1];
    if (a[2] == "press") return set_pin(n, 0, key + " held down", "terminal gpio " + key + " release");
    return set_pin(n, 1, key + " released", "");
  }
  if (a.size() == 2 && a[0] == "reverse" && (a[1] == "on" || a[1] == "off")) {
    if (a[1] == "on") return set_pin(PL_PIN_REVERSE, 0, "reverse gear engaged", "terminal gpio reverse off");
    return set_pin(PL_PIN_REVERSE, 1, "reverse gear released", "");
  }
  long level;
  if (a.size() == 3 && a[0] == "pin" && parse_int(a[1], 0, 255, &n) && parse_int(a[2], 0, 1, &level))
    return set_pin(n, static_cast<int>(level), "pin " + a[1] + " set", "it keeps the level until set again");
  return bad("gpio: expected key N press|release, reverse on|off or pin P 0|1");
}

// What the window answered to a message the tool sent it.
void say_answer(const char* what, const std::string& by, const std::string& name, DWORD_PTR result) {
  std::printf("%s sent to the window with %s \"%s\": it answered %lld\n", what, by.c_str(), name.c_str(),
              static_cast<long long>(result));
}

int send(const std::vector<std::string>& a) {
  if (a.size() < 3 || a.size() > 5 || (a[0] != "class" && a[0] != "title"))
    return bad("send: expected class|title NAME MSG [WPARAM [LPARAM]]");
  long msgNumber = 0, wp = 0, lp = 0;
  UINT msg;
  // A number is tried first, then a name that begins with a letter. An empty MSG fails both tests,
  // since its first character reads as the terminating null, and ends as a bad message.
  if (parse_int(a[2], 1, 0xFFFF, &msgNumber))
    msg = static_cast<UINT>(msgNumber);
  else if (std::isalpha(static_cast<unsigned char>(a[2][0])))
    // Only a name some program registered: a misspelt name would otherwise
    // become a new message that no program knows.
    msg = pl_ws_registered_message(from_utf8(a[2]).c_str());
  else
    return bad("send: bad message " + a[2]);
  // Zero can only come from the name lookup, because a numeric MSG starts at 1.
  if (!msg) return failed("send: no program has registered the message \"" + a[2] + "\"");
  if ((a.size() > 3 && !parse_int(a[3], LONG_MIN, LONG_MAX, &wp)) ||
      (a.size() > 4 && !parse_int(a[4], LONG_MIN, LONG_MAX, &lp)))
    return bad("send: WPARAM and LPARAM are numbers");
  std::wstring name = from_utf8(a[1]);
  HWND h = a[0] == "class" ? FindWindow(name.c_str(), nullptr) : FindWindow(nullptr, name.c_str());
  if (!h) return failed("no window with " + a[0] + " \"" + a[1] + "\"");
  DWORD_PTR result = 0;
  if (!SendMessageTimeout(h, msg, static_cast<WPARAM>(wp), static_cast<LPARAM>(lp), SMTO_NORMAL, 5000, &result))
    return failed("the window did not answer within 5 s");
  char what[64];
  std::snprintf(what, sizeof what, "message 0x%04X", msg);
  say_answer(what, a[0], a[1], result);
  return 0;
}

// A window by "class NAME" or "title NAME"; null (with a message) when none.
HWND find_window(const std::string& by, const std::string& name) {
  std::wstring w = from_utf8(name);
  HWND h = by == "class" ? FindWindow(w.c_str(), nullptr) : FindWindow(nullptr, w.c_str());
  if (!h) std::fprintf(stderr, "terminal: no window with %s \"%s\"\n", by.c_str(), name.c_str());
  return h;
}

// Sends WM_COPYDATA with the bytes given as hex pairs: "41ff" becomes the two bytes 0x41 and 0xFF,
// and "-" stands for no data. The input is checked completely before the terminal is asked for.
int copydata(const std::vector<std::string>& a) {
  long dw = 0;
  if (a.size() != 4 || (a[0] != "class" && a[0] != "title"))
    return bad("copydata: expected class|title NAME DWDATA HEXBYTES");
  if (!parse_int(a[2], 0, 0xFFFFFFFFL, &dw)) return bad("copydata: bad DWDATA " + a[2]);
  std::string bytes;
  const std::string& hex = a[3];
  if (hex != "-") {
    if (hex.size() % 2) return bad("copydata: HEXBYTES has an odd number of digits");
    for (size_t i = 0; i < hex.size(); i += 2) {
      long v;
      if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
          !std::isxdigit(static_cast<unsigned char>(hex[i + 1])) || !parse_int("0x" + hex.substr(i, 2), 0, 255, &v))
        return bad("copydata: bad hex byte " + hex.substr(i, 2));
      bytes += static_cast<char>(v);
    }
  }
  if (bytes.size() > PL_COPYDATA_MAX) return bad("copydata: at most " + std::to_string(PL_COPYDATA_MAX) + " bytes");
  if (!running()) return not_running();
  HWND h = find_window(a[0], a[1]);
  // find_window has already printed the reason, so calling failed() here would report it twice.
  if (!h) return 1;
  // The structure points into `bytes`, which must stay alive and unchanged until the send below
  // returns. That is why this message is sent and waited for, not posted.
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(dw), static_cast<DWORD>(bytes.size()),
                     bytes.empty() ? nullptr : bytes.data()};
  DWORD_PTR result = 0;
  if (!SendMessageTimeout(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result))
    return failed("the window did not answer within 5 s");
  say_answer(("WM_COPYDATA " + std::to_string(dw) + " (" + std::to_string(bytes.size()) + " bytes)").c_str(), a[0],
             a[1], result);
  return 0;
}

// Characters to the foreground program's focused control.
int type_text(const std::vector<std::string>& a) {
  if (a.empty()) return bad("type: expected TEXT");
  std::string text = a[0];
  // The shell has split the text into arguments; they are joined with one space each, so runs of
  // spaces survive only inside quotes.
  for (size_t i = 1; i < a.size(); ++i) text += " " + a[i];
  std::wstring wide = from_utf8(text);
  if (wide.empty()) return bad("type: TEXT is not UTF-8 text");
  if (!running()) return not_running();
  // WM_CHAR carries UTF-16 units: a character beyond the basic plane goes
  // as its two surrogates.
  std::vector<wchar_t> units;
  for (wchar_t c : wide) {
    auto cp = static_cast<uint32_t>(c);
    if (cp > 0xFFFF) {
      // Example: U+1F600 less 0x10000 is 0xF600. Its upper bits, 0x3D, give 0xD83D and its low ten
      // bits, 0x200, give 0xDE00.
      units.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(c);
    }
  }
  // Units go one at a time and the first refusal ends the command, so the text before it may
  // already have been delivered.
  for (wchar_t u : units)
    if (!pl_ws_char(u)) return failed("no program is in the foreground to take the text");
  return 0;
}

// The Launcher is found by its window title, the same title control_run waits for, so both depend
// on that text staying as it is.
int home() {
  if (!running()) return not_running();
  HWND launcher = FindWindow(nullptr, L"Launcher");
  if (!launcher) return failed("the Launcher does not run (terminal restart Launcher starts it)");
  DWORD_PTR result = 0;
  if (!SendMessageTimeout(launcher, msg::kAppCommand, msg::kCmdGoHome, 0, SMTO_NORMAL, 5000, &result))
    return failed("the Launcher did not answer within 5 s");
  return 0;
}

// Asks the supervisor to start a program again and waits for its answer.
int restart(const std::vector<std::string>& a) {
  // A line break is refused so that the name cannot add a second line to the request text built
  // from it.
  if (a.size() != 1 || a[0].empty() || a[0].find_first_of("\r\n") != std::string::npos)
    return bad("restart: expected NAME");
  if (!running()) return not_running();
  std::string why;
  std::string answer = supervisor_request("restart " + a[0], 30000, &why);  // ending a program waits up to 5 s
  // An empty answer means the request itself failed and `why` holds the reason. An answer that
  // starts with "error " is the supervisor's refusal, shown without those six characters.
  if (answer.empty()) return failed("restart: " + why);
  if (answer.rfind("error ", 0) == 0) return failed("restart: " + answer.substr(6));
  std::printf("%s\n", answer.c_str());
  return 0;
}

std::string log_dirs(const std::string& sub) { return pl_run_dir() + "/" + sub; }

// The names of the logs in a folder (files NAME.log), sorted.
std::vector<std::string> log_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // Longer than 4 characters, so a file called just ".log" does not become a log with an empty
    // name.
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".log") == 0) names.push_back(n.substr(0, n.size() - 4));
  }
  closedir(d);
  // control_logs looks names up with binary_search, which needs this order.
  std::sort(names.begin(), names.end());
  return names;
}

// A stand-in's log named as a program's log is (the media player's stand-in
// and the debug output of the libraries it hosts) goes by this suffix.
const char kStandinSuffix[] = "-standin";

// Set by the signal handler and never reset, so one Ctrl-C ends every later wait of the run too.
// Its initial value is a constant, so no constructor runs after the pre-initialiser and wipes out
// an early signal.
std::atomic<bool> g_interrupted{false};
// Only sets the flag, which is all a handler can do without risk here; printing and stopping are
// left to the loops that poll it.
void on_interrupt(int) { g_interrupted = true; }

// `run` takes Ctrl-C from the process's first instant: the handler is set
// by the executable's pre-initialiser, before the libraries start up (a
// sanitizer build spends a good part of a second there), so an early
// Ctrl-C is said and handled instead of ending the tool without a word.
void take_interrupts_for_run(int argc, char** argv, char**) {
  // Steps over a leading "--root DIR" to find the command: with "--root /tmp/d run" i goes from 1
  // to 3. This runs before static constructors, so it must keep to plain C calls and use no C++
  // object that needs construction.
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--root") == 0) i += 2;
  if (i >= argc || std::strcmp(argv[i], "run") != 0) return;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}
using PreInit = void (*)(int, char**, char**);
// The loader calls the entries of .preinit_array with argc, argv and the environment, and accepts
// that section only in an executable, not in a shared library. Nothing refers to the pointer, so
// `used` keeps the compiler from dropping it.
__attribute__((section(".preinit_array"), used)) PreInit g_takeInterrupts = take_interrupts_for_run;

// Shows the screen in the live view until interrupted or the terminal ends.
void live_view(const std::string& shotPath) {
  // When no view can be opened the loop below still runs, only to wait for an interrupt or the end
  // of the supervisor.
  bool view = pl_view_open(
      [](int x, int y, int kind, void*) {
        // Touch kinds are 0 for down, 1 for move and 2 for up, the same numbers control_command
        // sends for press, move and release.
        pl_ws_touch(kind == PL_VIEW_DOWN ? 0 : kind == PL_VIEW_MOVE ? 1 : 2, x, y);
      },
      nullptr);
  std::vector<uint32_t> pixels(800 * 480);
  while (!g_interrupted && supervisor_pid()) {
    if (view && pl_ws_screenshot(shotPath.c_str())) {
      png_image img{};
      img.version = PNG_IMAGE_VERSION;
      // The size must match before the pixels are read: the buffer holds exactly 800 by 480 and
      // the stride passed below assumes it.
      if (png_image_begin_read_from_file(&img, shotPath.c_str()) && img.width == 800 && img.height == 480) {
        img.format = PNG_FORMAT_BGRA;
        if (png_image_finish_read(&img, nullptr, pixels.data(), 800 * 4, nullptr)) {
          // BGRA bytes read as little-endian words are 0xAARRGGBB; the mask clears the alpha byte
          // and leaves 0x00RRGGBB.
          for (uint32_t& p : pixels) p &= 0x00FFFFFF;
          pl_view_show(PlSurface{pixels.data(), 800, 480, 800});
        }
      } else {
        // png_image_finish_read releases libpng's state itself, so only an image that was begun
        // and not finished needs freeing.
        png_image_free(&img);
      }
    }
    // At most about ten frames a second with a view; without one, five checks a second are enough.
    usleep(view ? 100000 : 200000);
  }
  if (view) pl_view_close();
}

}  // namespace

std::string control_error() { return g_error; }

bool control_terminal_up() { return running(); }

int control_not_running() { return not_running(); }

// Dispatches one command by name. What no branch takes is handled as "send" at the end, so a new
// name in the command list needs its own branch here, or its arguments will be judged as those of
// send.
int control_command(const std::string& cmd, const std::vector<std::string>& a) {
  if (!command_known(cmd)) return bad("unknown command '" + cmd + "'");
  long x, y;
  // Argument checks come before the running check: bad input is a usage error.
  if (cmd == "tap" || cmd == "press" || cmd == "move" || cmd == "release") {
    if (!parse_point(a, &x, &y)) return bad(cmd + ": expected X (0-799) and Y (0-479)");
    if (!running()) return not_running();
    // Used only for the three single steps; for "tap" the value is ignored.
    int kind = cmd == "press" ? 0 : cmd == "move" ? 1 : 2;
    bool ok = cmd == "tap" ? pl_ws_tap(static_cast<int>(x), static_cast<int>(y))
                           : pl_ws_touch(kind, static_cast<int>(x), static_cast<int>(y));
    return ok ? 0 : failed("the window server did not take the touch");
  }
  if (cmd == "screenshot") {
    if (a.size() != 1) return bad("screenshot: expected FILE");
    if (!running()) return not_running();
    // A relative FILE is taken from $PWD, or from "." when that is unset, and the resulting path
    // is what gets printed.
    std::string path = a[0][0] == '/' ? a[0] : std::string(getenv("PWD") ? getenv("PWD") : ".") + "/" + a[0];
    if (!pl_ws_screenshot(path.c_str())) return failed("cannot write the screenshot " + path);
    std::printf("%s\n", path.c_str());
    return 0;
  }
  if (cmd == "key") {
    UINT vk = a.empty() ? 0 : key_code(a[0]);
    if (a.empty() || a.size() > 2 || !vk || (a.size() == 2 && a[1] != "down" && a[1] != "up"))
      return bad("key: expected VK [down|up]");
    if (!running()) return not_running();
    // Without a direction the key goes down and up again; the up is not sent when the down was
    // refused.
    bool ok = a.size() == 2 ? pl_ws_key(vk, a[1] == "down") : pl_ws_key(vk, true) && pl_ws_key(vk, false);
    return ok ? 0 : failed("the window server did not take the key");
  }
  // The pins live in the device root: they can be set while the terminal is off.
  if (cmd == "gpio") return gpio(a);
  if (cmd == "ignition" || cmd == "card") {
    bool ignition = cmd == "ignition";
    const char* on = ignition ? "on" : "insert";
    const char* off = ignition ? "off" : "remove";
    if (a.size() != 1 || (a[0] != on && a[0] != off)) return bad(cmd + ": expected " + on + "|" + off);
    if (!running()) return not_running();
    bool isOn = a[0] == on;
    // The ignition state is set before the message goes out, so a program that reacts to the
    // message finds the new state.
    if (ignition) pl_ignition_set(isOn);
    UINT msg = RegisterWindowMessage(ignition ? L"WM_POWER_MODE_CHANGE" : L"WM_CARD_DETECT");
    // The two messages carry their state in different parameters: ignition in LPARAM as 2000 or
    // 1000, card in WPARAM as 1 or 0.
    int n = ignition ? post_to_all(msg, 0, isOn ? 2000 : 1000) : post_to_all(msg, isOn ? 1 : 0, 0);
    if (n < 0) return failed("cannot reach the window server");
    std::printf("sent to %d windows\n", n);
    return 0;
  }
  if (cmd == "type") return type_text(a);
  if (cmd == "home") return a.empty() ? home() : bad("home takes no arguments");
  if (cmd == "copydata") return copydata(a);
  if (cmd == "restart") return restart(a);
  if (peripheral_command_known(cmd)) {
    std::string why;
    int code = peripheral_command(cmd, a, &why);
    // The text is kept only for wrong use, so that control_error() serves peripheral commands like
    // the others.
    if (code == 2) g_error = why;
    return code;
  }
  // send
  if (a.size() < 3 || a.size() > 5 || (a[0] != "class" && a[0] != "title"))
    return bad("send: expected class|title NAME MSG [WPARAM [LPARAM]]");
  if (!running()) return not_running();
  return send(a);
}

// Reports whatever a supervisor says, also before it is "up". Without one it prints what concerns
// the next boot and returns 3, the code not_running() gives.
int control_status() {
  int pid = supervisor_pid();
  if (!pid) {
    std::printf("not running (root %s)\n", pl_root_dir().c_str());
    print_next_boot_peripherals();
    leftovers_print();
    return 3;
  }
  std::printf("%s (supervisor %d, root %s)\n", supervisor_status().c_str(), pid, pl_root_dir().c_str());
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32 e{};
    // Process32First fails unless the structure's size is filled in first.
    e.dwSize = sizeof e;
    std::printf("programs:\n");
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e))
      std::printf("  %6lu  %s\n", static_cast<unsigned long>(e.th32ProcessID), to_utf8(e.szExeFile).c_str());
    CloseToolhelp32Snapshot(snap);
  }
  std::vector<PlWindowInfo> windows;
  if (pl_ws_list_windows(&windows)) {
    std::printf("windows (top first):\n");
    for (const PlWindowInfo& w : windows) {
      std::string title(1, '"');
      title.append(to_utf8(w.title)).push_back('"');
      std::printf("  %-24s %-24s %4ld,%4ld %4ldx%-4ld %s%s\n", to_utf8(w.className).c_str(), title.c_str(),
                  static_cast<long>(w.rect.left), static_cast<long>(w.rect.top),
                  static_cast<long>(w.rect.right - w.rect.left), static_cast<long>(w.rect.bottom - w.rect.top),
                  w.visible ? "visible" : "hidden", w.foreground ? " foreground" : "");
    }
  }
  std::ifstream ended(pl_run_dir() + "/programs.ended");
  std::string line;
  bool first = true;
  // A missing file makes the first getline fail, so neither the heading nor a line is printed.
  while (std::getline(ended, line)) {
    if (first) std::printf("ended:\n");
    first = false;
    std::printf("  %s\n", line.c_str());
  }
  print_peripheral_status();
  return 0;
}

int control_logs(const std::vector<std::string>& a) {
  if (a.size() > 1) return bad("logs: one NAME at most, not '" + a[1] + "'");
  const std::vector<std::string> programs = log_names(log_dirs("log"));
  const std::vector<std::string> standins = log_names(log_dirs("standins"));
  auto isProgramLog = [&](const std::string& n) { return std::binary_search(programs.begin(), programs.end(), n); };
  if (a.empty()) {
    if (programs.empty() && standins.empty()) {
      std::printf("no logs in %s yet: the terminal has not run since its image was made (terminal boot)\n",
                  pl_run_dir().c_str());
      return 0;
    }
    // Each log by its own name: a stand-in's that shares a program log's
    // name takes the suffix.
    for (const std::string& n : programs) std::printf("%-24s program or device log\n", n.c_str());
    for (const std::string& n : standins)
      std::printf("%-24s stand-in\n", (isProgramLog(n) ? n + kStandinSuffix : n).c_str());
    return 0;
  }
  const std::string& name = a[0];
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
    return bad("logs: a log name, not a path: '" + name + "'");
  std::string path;
  const size_t suffix = sizeof kStandinSuffix - 1;
  if (isProgramLog(name)) {
    path = log_dirs("log") + "/" + name + ".log";
  } else if (std::binary_search(standins.begin(), standins.end(), name)) {
    path = log_dirs("standins") + "/" + name + ".log";
  } else if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kStandinSuffix) == 0) {
    std::string base = name.substr(0, name.size() - suffix);
    if (std::binary_search(standins.begin(), standins.end(), base)) path = log_dirs("standins") + "/" + base + ".log";
  }
  std::ifstream f(path, std::ios::binary);
  // The path stays empty when no listed log matched, so a name is only opened if one of the two
  // folders holds it.
  if (path.empty() || !f) return failed("no log named " + name + " (terminal logs lists them)");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

bool control_interrupted() { return g_interrupted; }

// Boots or attaches, takes a screenshot, then stays until Ctrl-C or the terminal's end. boot, stop
// and init are the caller's and return exit codes, which are passed on. `attached` decides each
// ending: a terminal this run did not boot is never stopped by it.
int control_run(const std::vector<std::string>& a, int (*boot)(), int (*stop)(),
                int (*init)(const std::vector<std::string>&)) {
  bool once = false, view = true;
  std::string shot = pl_root_dir() + "/screenshot.png";
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--once") {
      once = true;
    } else if (a[i] == "--no-view") {
      view = false;
    } else if (a[i] == "--screenshot") {
      if (i + 1 >= a.size() || a[i + 1].empty()) return bad("run: --screenshot needs a FILE");
      // The increment consumes FILE so the loop does not read it as an option. The check above has
      // made sure it is not empty, which the look at its first character needs.
      shot = a[++i];
      if (shot[0] != '/') shot = std::string(getenv("PWD") ? getenv("PWD") : ".") + "/" + shot;
    } else {
      return bad("run: unknown option '" + a[i] + "'");
    }
  }
  // Ctrl-C is taken from the start (set again here for a caller that did
  // not come through the pre-initialiser): whatever this run is doing, it
  // either stops what it started or leaves a terminal it attached to
  // running, and says which. (No SA_RESTART: a wait in progress ends at once.)
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  if (g_interrupted) {
    std::printf("interrupted before anything was done: nothing booted, nothing stopped\n");
    return 0;
  }
  // A terminal that runs already is attached to, never taken over: this
  // run neither boots nor stops it.
  bool attached = false;
  if (int pid = supervisor_pid()) {
    attached = true;
    std::printf("terminal already running (supervisor %d); attaching: Ctrl-C detaches and leaves it running\n", pid);
    std::fflush(stdout);
  } else {
    if (!image_exists()) {
      // The image is made with no options, and a failure ends the run with init's own code before
      // anything boots.
      if (int code = init({})) return code;
      if (g_interrupted) {
        std::printf("interrupted: the device image is made in %s; nothing was booted\n", pl_root_dir().c_str());
        return 0;
      }
    }
    int code = boot();
    if (code == kBootInterrupted) return 0;  // boot stopped what it started and said so
    if (code) return code;
  }
  // Interrupted before the screenshot: what this run booted stops; a
  // terminal it attached to runs on.
  auto interrupted = [&] {
    if (attached) {
      std::printf("detached; the terminal runs on (terminal stop stops it)\n");
      return 0;
    }
    std::printf("interrupted: stopping the terminal this run booted\n");
    std::fflush(stdout);
    return stop();
  };
  // The home screen: the Launcher's window when the Launcher is built, else
  // the boot's settle time for the programs there are to draw.
  const char* bin = std::getenv("TERMINAL_BIN");
  struct stat st {};
  // Without TERMINAL_BIN, or without a file called Launcher in it, there is no window to wait for
  // and only the settle time applies.
  bool launcher = bin && stat((std::string(bin) + "/Launcher").c_str(), &st) == 0;
  if (launcher) {
    bool home = false;
    // Up to 600 looks, 0.1 s apart, so about a minute. Running out of time is only a warning; the
    // screenshot is still taken.
    for (int i = 0; i < 600 && !home && !g_interrupted; ++i) {
      std::vector<PlWindowInfo> windows;
      if (pl_ws_list_windows(&windows))
        for (const PlWindowInfo& w : windows) home = home || (w.title == L"Launcher" && w.visible);
      if (!home) usleep(100000);
    }
    if (g_interrupted) return interrupted();
    if (!home)
      std::fprintf(stderr, "terminal: the Launcher's window did not show; the screenshot shows what is there\n");
  }
  long settle = 1500;
  std::ifstream cfg(pl_root_dir() + "/config/terminal");
  std::string line;
  // The last valid settle_ms line wins. A value outside 0 to 60000 ms, such as 70000, leaves the
  // previous one, at first 1500.
  while (std::getline(cfg, line))
    if (line.rfind("settle_ms=", 0) == 0) parse_int(line.substr(10), 0, 60000, &settle);
  // Sleeps in steps of 50 ms so that an interrupt is noticed soon. The wait rounds up: 120 ms
  // takes three steps, 150 ms.
  for (long waited = 0; waited < settle && !g_interrupted; waited += 50) usleep(50000);
  if (g_interrupted) return interrupted();
  if (!pl_ws_screenshot(shot.c_str())) {
    std::fprintf(stderr, "terminal: cannot save the screenshot %s\n", shot.c_str());
    if (once && !attached) stop();
    return 1;
  }
  std::printf("screenshot %s\n", shot.c_str());
  // Flushed because the run may now wait for a long time, and a reader on a pipe would otherwise
  // not see the line until the end.
  std::fflush(stdout);
  if (once) {
    if (!attached) return stop();
    std::printf("detached; the terminal runs on (terminal stop stops it)\n");
    return 0;
  }

  std::printf(attached ? "attached; Ctrl-C detaches\n" : "running; Ctrl-C stops the terminal\n");
  std::fflush(stdout);
  if (view && std::getenv("DISPLAY")) {
    // The view refreshes a file of its own in the run folder, so the screenshot saved above is not
    // overwritten by later frames.
    live_view(pl_run_dir() + "/view.png");
  } else {
    while (!g_interrupted && supervisor_pid()) usleep(200000);
  }
  // Both waits end either by the flag or by the supervisor's disappearance; the flag is tested
  // first, so a Ctrl-C counts even if the terminal ended at the same moment.
  if (g_interrupted) {
    if (!attached) return stop();
    std::printf("detached; the terminal runs on (terminal stop stops it)\n");
    return 0;
  }
  // The terminal ended by itself: say why.
  std::string why = supervisor_end_reason();
  std::printf("terminal %s\n", why.empty() ? "ended" : why.c_str());
  // Only a reason that begins with "failed" makes the exit code 1; any other end, or none given,
  // is 0.
  return why.rfind("failed", 0) == 0 ? 1 : 0;
}

}  // namespace term
