/*
 * Keeps the control tool's commands in one static table and answers from it whether a command
 * exists, what its usage line is and what the whole help says. Usage and the known check share one
 * lookup by name, while the help walks the table in its own order. A command added to the table
 * therefore shows up in all three without further code.
 */
#include "commands.h"

namespace term {
namespace {

// One row of the table. In a row with a name, args and help must not be null, because they are
// dereferenced and appended without a check; an empty string stands for nothing to say. An empty
// help keeps the command known but leaves it out of the printed help, as for "move" and "release",
// which the text of "press" covers.
struct Command {
  const char* name;
  const char* args;  // "" when it takes none
  const char* help;  // lines after the first are indented below it
};

struct Group {
  const char* title;
  // Slots that a group leaves unfilled are zeroed, so their name is null and every loop over the
  // array has to test for that. A group with more than nine commands does not compile until this
  // size grows.
  Command commands[9];
};

// Groups and commands print in the order they stand here. A newline in a help text starts a new
// indented line, so the texts are broken by hand to a readable width.
const Group kGroups[] = {
    {"The terminal",
     {{"init", "[--force]", "make a fresh device image (--force: replace the data a stopped one holds)"},
      {"boot", "", "boot the terminal in the background"},
      {"stop", "", "stop it: every program, simulator and the window server"},
      {"status", "",
       "whether it runs, its programs and windows, programs that ended and\n"
       "the simulated peripherals (modem, GPS, tuner, next data call,\n"
       "ignition, reverse gear), each change with the command undoing it"},
      {"restart", "NAME",
       "end a program of the terminal if it runs and start it again\n"
       "(NAME: Launcher, Agent, explorer, Zorkel ... or a CE path; modem:\n"
       "the modem simulator)"},
      {"run", "[--once] [--screenshot FILE] [--no-view]",
       "init if needed, boot, wait for the home screen, save a screenshot\n"
       "(default <root>/screenshot.png) and keep running until Ctrl-C\n"
       "(--once: stop after the screenshot). On a running terminal it\n"
       "attaches instead: Ctrl-C then detaches and the terminal runs on"},
      {"logs", "[NAME]",
       "list the logs, or print one (a program's, a device's or a stand-in's;\n"
       "a stand-in's log named as a program's log is NAME-standin); the logs\n"
       "last until the next init (each boot marks where it began)"}}},
    {"Screen and keys",
     {{"screenshot", "FILE", "save the screen as an 800 x 480 PNG"},
      {"tap", "X Y", "touch and release at screen pixel X (0-799), Y (0-479)"},
      {"press", "X Y", "touch down (also: move X Y, release X Y)"},
      {"move", "X Y", ""},
      {"release", "X Y", ""},
      {"key", "VK [down|up]",
       "a key (a number or a name: RETURN ESCAPE LEFT UP RIGHT DOWN\n"
       "F1..F12 SPACE BACK TAB HOME END); both when no state"},
      {"type", "TEXT",
       "type TEXT (UTF-8, Korean too) into the focused control of the\n"
       "foreground program, one WM_CHAR a character"},
      {"home", "",
       "the Launcher's own \"go home\" command: the home screen to the front\n"
       "(the navigation program covers it 3 s after boot)"}}},
    {"Devices",
     {{"gpio", "key N press|release | reverse on|off | pin P 0|1",
       "hardware key N (0-3) held down or released, the reverse gear, or any\n"
       "pin (0-255); a pin keeps its level until set again, across stops and\n"
       "boots (set while the terminal is off, it holds for its next boot)"},
      {"ignition", "off|on",
       "the ignition (\"WM_POWER_MODE_CHANGE\" 1000|2000 to every window)\n"
       "until turned again or the terminal stops; left off for 50 s it\n"
       "leads to the power-down: the terminal ends"},
      {"card", "insert|remove", "\"WM_CARD_DETECT\" (wParam 1|0) to every window, once"},
      {"modem",
       "ring NUMBER | answer | hangup | sms NUMBER TEXT | signal RSSI ECIO | signal normal | service on|off | off | on",
       "the network around the modem: a call rings (five rings, 3 s apart,\n"
       "then the caller gives up, unless answered or hung up first), the\n"
       "called side answers the terminal's call, the other side hangs up, a\n"
       "short message arrives (UTF-8, Korean too, at most 96 bytes as sent);\n"
       "calls and messages reach only a modem in service. The signal (RSSI\n"
       "-128..0 dBm, Ec/Io -31..0 dB; normal: -75 -6; -128: no signal), the\n"
       "network registration (service off: no calls, messages or data\n"
       "calls) and the modem powered off or on last until undone or the\n"
       "terminal stops"},
      {"gps", "fix LAT LON [SPEED COURSE] | nofix | replay FILE | normal",
       "the GPS receiver from now on: a fix (degrees; knots and degrees), no\n"
       "fix, an NMEA file replayed, or back to what config/gps sets; until\n"
       "normal or the terminal stops"},
      {"tuner", "signal good|weak|lost|normal | fail | stall on|off | noise BYTES",
       "the TV tuner's reception (normal: as its scenario plays, once a\n"
       "boot) and its stream stopped (stall on) last until undone or the\n"
       "terminal stops, also across TV player restarts; fail: the next\n"
       "channel tune fails, once; noise: BYTES (1-673792) of noise enter the\n"
       "stream, once"},
      {"datacall", "connect|busy|fail|drop [MS] | normal",
       "the outcome of the data calls dialled from now on (drop: connects,\n"
       "then the network drops it after MS ms, default 10000), kept across\n"
       "stops and boots in config/datacall until normal: as the modem answers"}}},
    {"Messages",
     {{"send", "class|title NAME MSG [WPARAM [LPARAM]]",
       "send a message (a number, or a name some program registered) to a\n"
       "window, once, and say what it answered"},
      {"copydata", "class|title NAME DWDATA HEXBYTES",
       "send a WM_COPYDATA record (HEXBYTES: the data in hex, or -), once,\n"
       "and say what the window answered"}}},
};

// Finds a command by its exact, case-sensitive name, or returns null. The null test on name comes
// first because comparing a std::string with a null pointer is undefined. The result points into
// the static table and stays valid.
const Command* find(const std::string& name) {
  for (const Group& g : kGroups)
    for (const Command& c : g.commands)
      if (c.name && name == c.name) return &c;
  return nullptr;
}

}  // namespace

bool command_known(const std::string& command) { return find(command) != nullptr; }

std::string command_usage(const std::string& command) {
  const Command* c = find(command);
  if (!c) return "usage: terminal [--root DIR] COMMAND [ARGS] (terminal --help lists the commands)";
  // The space is added only when arguments follow: "tap" gives "usage: terminal tap X Y", "boot"
  // gives "usage: terminal boot".
  return std::string("usage: terminal ") + c->name + (*c->args ? " " : "") + c->args;
}

// Writes each command as a head (name and arguments) with its help in a column starting at
// character 26. A head too long for that column gets a line of its own, with the help below it.
void print_help(FILE* out) {
  std::fputs(
      "usage: terminal [--root DIR] COMMAND [ARGS]\n\n"
      "The emulated terminal of the device root DIR (else $TERMINAL_ROOT, else ./device).\n",
      out);
  for (const Group& g : kGroups) {
    std::fprintf(out, "\n%s:\n", g.title);
    for (const Command& c : g.commands) {
      // Skips both the unfilled slots and the commands without help; the name has to be tested
      // first, as an unfilled slot's help is null too.
      if (!c.name || !*c.help) continue;
      std::string head = std::string("  ") + c.name + (*c.args ? " " : "") + c.args;
      std::string help = c.help;
      // The help beside a short head, else on the lines below it.
      bool beside = head.size() < 26 && head.find('\n') == std::string::npos;
      // Written without a newline, since the first help line either continues this line or breaks
      // it. "  tap X Y" is 9 characters, so 17 spaces of padding follow before its help; a head of
      // 25 still gets one space, and one of 26 goes on its own line.
      std::fprintf(out, "%s", head.c_str());
      size_t pos = 0;
      bool first = true;
      // The loop ends at the break after the last piece. The bound includes size() so that a text
      // ending in a newline would still yield its empty last line.
      while (pos <= help.size()) {
        size_t nl = help.find('\n', pos);
        std::string line = help.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // The width 26 - head.size() is positive here because beside requires a shorter head. In
        // the other branch the first line begins with a newline to leave the head's line, and
        // later lines need only the indent.
        if (first && beside)
          std::fprintf(out, "%*s%s\n", static_cast<int>(26 - head.size()), "", line.c_str());
        else
          std::fprintf(out, "%s%26s%s\n", first ? "\n" : "", "", line.c_str());
        first = false;
        if (nl == std::string::npos) break;
        pos = nl + 1;
      }
    }
  }
  std::fputs(
      "\nEach change says in one line what it did, how long it lasts and what undoes it,\n"
      "or why it did nothing.\n"
      "Exit codes: 0 done, 1 failed, 2 bad usage, 3 not running (status, control commands)\n"
      "or no device image. The devices' changes need a running terminal, except\n"
      "datacall and gpio, which hold for its next boot (and say so).\n",
      out);
}

}  // namespace term
