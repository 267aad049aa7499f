/*
 * Carries out the "modem", "gps", "tuner" and "datacall" commands: checks the words, turns them
 * into one device's own statement, delivers it and prints what changed and how to undo it. Modem
 * commands go over the simulator's socket and are judged by its answer; GPS and tuner changes are
 * posted as control lines; a data-call outcome is stored in the configuration. The first three
 * need a running terminal, the last does not. Results are 0 for done, 1 for a failure already
 * printed and 2 for wrong words, whose reason is left in *why for the caller.
 */
#include "peripherals.h"

#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "control.h"
#include "modem_sim_client.h"
#include "peripheral_status.h"
#include "pl_platform.h"
#include "pl_ras.h"
#include "pl_terminal_devices.h"
#include "sim_tuner.h"
#include "supervisor.h"
#include "term_text.h"

namespace term {
namespace {

// Prints nothing itself: the reason goes to *why, and main.cpp answers code 2 with the reason and
// the command's usage.
int bad(std::string* why, const std::string& text) {
  *why = text;
  return 2;
}

// For a command that was well formed but could not be carried out: the message is printed here and
// code 1 brings no usage text.
int failed(const std::string& why) {
  std::fprintf(stderr, "terminal: %s\n", why.c_str());
  return 1;
}

// Accepts a number only when it fills the whole string and lies within lo..hi, both ends included.
// *out is written on success alone, so a caller's default survives a refusal.
bool parse_number(const std::string& s, double lo, double hi, double* out) {
  if (s.empty()) return false;
  // strtod reports a range error only through errno and never clears it, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // *end catches trailing text as in "12x", and also text with no number at all. The isfinite test
  // is needed for "nan", which would pass both range comparisons because they are false for it.
  if (errno || *end || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// One to twenty digits, without '+', spaces or hyphens, so the number stays a single word inside
// the command sent to the simulator.
bool phone_number(const std::string& s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The largest PDU text the modem carries, in bytes of the network's code page.
constexpr size_t kSmsMaxBytes = 96;

// Why the modem simulator refused a command, in the user's words.
std::string modem_refusal(const std::string& answer) {
  static const struct {
    const char* answer;
    const char* said;
  } kWhy[] = {
      {"ERROR off", "the modem is off (terminal modem on)"},
      {"ERROR locked", "the modem's SIM is locked"},
      {"ERROR no service", "the modem has no service (terminal status shows why)"},
      {"ERROR no call is being dialled", "no call of the terminal's is being dialled"},
      {"ERROR no call", "no call rings, is dialled or is up"},
  };
  // Compares whole answers, so "ERROR no call" does not also catch the longer "ERROR no call is
  // being dialled", whatever the order of the rows.
  for (const auto& w : kWhy)
    if (answer == w.answer) return w.said;
  if (answer.rfind("ERROR busy ", 0) == 0) {
    // Skips the 11 characters of "ERROR busy " and stops at the colon: "ERROR busy ringing:0101"
    // gives "a call is ringing already".
    std::string state = answer.substr(11);
    return "a call is " + state.substr(0, state.find(':')) + " already (terminal modem hangup ends it)";
  }
  return "the modem simulator refused: " + answer;
}

// What the tool says of the modem simulator's answer to a command: done
// (what the change did, what lasts and what undoes it) when it took it,
// else why not.
int modem_said(const std::string& verb, const std::string& answer, const std::string& done) {
  // An empty answer is tested apart from a refusal, because it means that no simulator replied and
  // so there is no reason to translate.
  if (answer.empty()) return failed("the modem simulator does not answer (modem_sim=0 in config/terminal?)");
  if (answer.rfind("OK", 0) != 0) return failed("modem " + verb + ": " + modem_refusal(answer));
  std::printf("%s\n", done.c_str());
  return 0;
}

// One command to the running modem simulator, and what the tool says of it.
int modem_sim(const std::string& verb, const std::string& command, const std::string& done) {
  // Checked before the socket is used, so a stopped terminal is reported as such and not as a
  // simulator that does not answer.
  if (!supervisor_pid()) return control_not_running();
  return modem_said(verb, ModemSimCommand(pl_run_dir() + "/modem_sim.sock", command), done);
}

// A verb is matched together with its number of words; a known verb with the wrong count reaches
// the last return and is refused there. For example "ring 1 2" has three words and is reported as
// 'ring' with 2 argument(s).
int modem(const std::vector<std::string>& a, std::string* why) {
  const std::string verb = a.empty() ? "" : a[0];
  if (verb == "ring" && a.size() == 2) {
    if (!phone_number(a[1])) return bad(why, "modem ring: bad number " + a[1]);
    return modem_sim(verb, "ring " + a[1],
                     "a call from " + a[1] +
                         " rings at the terminal: five rings, 3 s apart, unless it is answered or hung up first "
                         "(terminal modem hangup ends it)");
  }
  if (verb == "sms" && a.size() >= 3) {
    if (!phone_number(a[1])) return bad(why, "modem sms: bad number " + a[1]);
    std::string text = a[2];
    // The shell has already split the message into words; they are joined again with single
    // spaces, so wider gaps survive only in quoted text.
    for (size_t i = 3; i < a.size(); ++i) text += " " + a[i];
    // The network delivers the text in the terminal's code page (949).
    std::wstring wide = from_utf8(text);
    // The first call only measures: it returns the number of bytes needed, and the second call
    // fills a string of exactly that size.
    int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
      WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    // Zero bytes mean a failed conversion only when there was text to convert; an empty message
    // passes.
    if (n <= 0 && !wide.empty()) return bad(why, "modem sms: the text cannot be written in code page 949");
    if (bytes.find_first_of("\r\n") != std::string::npos) return bad(why, "modem sms: the text is one line");
    // Measured after the conversion because the limit counts bytes, not characters: a Hangul
    // syllable takes two bytes in this code page, so 48 of them fill the 96.
    if (bytes.size() > kSmsMaxBytes)
      return bad(why, "modem sms: the text takes " + std::to_string(bytes.size()) + " bytes; at most 96 fit");
    return modem_sim(verb, "sms " + a[1] + " " + bytes,
                     "a short message from " + a[1] + " reached the modem (" + std::to_string(bytes.size()) +
                         " bytes); the Agent reads it and hands it on");
  }
  if (verb == "signal" && a.size() == 2 && a[1] == "normal")
    return modem_sim(verb, "signal default", "the modem's signal is back to -75 dBm, Ec/Io -6 dB");
  if (verb == "signal" && a.size() == 3) {
    double rssi, ecio;
    // Whole numbers only: for -75.5 floor gives -76, which differs, so the value is refused.
    if (!parse_number(a[1], -128, 0, &rssi) || rssi != std::floor(rssi))
      return bad(why, "modem signal: bad RSSI " + a[1] + " (-128..0)");
    if (!parse_number(a[2], -31, 0, &ecio) || ecio != std::floor(ecio))
      return bad(why, "modem signal: bad Ec/Io " + a[2] + " (-31..0)");
    std::string done = "the modem's signal is " + a[1] + " dBm, Ec/Io " + a[2] + " dB";
    if (rssi == -128) done += ": no signal, so no service";
    return modem_sim(verb, "signal " + a[1] + " " + a[2],
                     done + ", until the terminal stops (terminal modem signal normal)");
  }
  if (verb == "service" && a.size() == 2 && (a[1] == "on" || a[1] == "off")) {
    if (a[1] == "on") return modem_sim(verb, "creg 1", "the modem is registered on the network again");
    return modem_sim(verb, "creg 0",
                     "the modem lost the network: no service (calls, messages, data calls) until the terminal "
                     "stops (terminal modem service on)");
  }
  if (a.size() == 1) {
    if (verb == "answer")  // the called side picks up
      return modem_sim(verb, "answer", "the called side answered: the call is up (terminal modem hangup ends it)");
    if (verb == "hangup") {  // the other side ends the call
      // This verb does not go through modem_sim because the answer must be looked at first:
      // modem_said would turn "ERROR no call" into a failure with code 1.
      if (!supervisor_pid()) return control_not_running();
      std::string answer = ModemSimCommand(pl_run_dir() + "/modem_sim.sock", "hangup");
      // No call (a ring that gave up by itself): nothing to do, which is no failure.
      if (answer == "ERROR no call")
        return modem_said(verb, "OK", "no call rings, is dialled or is up: nothing to end");
      return modem_said(verb, answer, "the other side hung up: the call ended");
    }
    if (verb == "off")  // powered off: no answer at all
      return modem_sim(verb, "fault silence",
                       "the modem is switched off: it answers nothing until the terminal stops (terminal modem on)");
    if (verb == "on") {  // powered on: answers again, started afresh (echo on)
      if (!supervisor_pid()) return control_not_running();
      std::string sock = pl_run_dir() + "/modem_sim.sock";
      std::string answer = ModemSimCommand(sock, "fault none");
      // The silence is lifted first, and the reset is sent only once that was accepted. If the
      // first step fails, its own answer is kept and reported.
      if (answer == "OK") answer = ModemSimCommand(sock, "reset");
      return modem_said(verb, answer, "the modem is switched on and starts afresh; the Agent sets it up again");
    }
  }
  return bad(why, "modem: bad " + (verb.empty() ? std::string("(nothing)") : "'" + verb + "'") +
                      (a.size() > 1 ? " with " + std::to_string(a.size() - 1) + " argument(s)" : ""));
}

// The branches only build the control line and the message; the line is written in one place at
// the end, so a refused argument changes nothing.
int gps(const std::vector<std::string>& a, std::string* why) {
  const std::string verb = a.empty() ? "" : a[0];
  std::string line, done;
  const std::string lasts = " until the terminal stops (terminal gps normal)";
  if (verb == "fix" && (a.size() == 3 || a.size() == 5)) {
    // Speed and course stay 0 when only a position is given. They come as a pair: a fix with four
    // words in all matches no branch.
    double lat, lon, speed = 0, course = 0;
    if (!parse_number(a[1], -90, 90, &lat)) return bad(why, "gps fix: bad latitude " + a[1] + " (-90..90)");
    if (!parse_number(a[2], -180, 180, &lon)) return bad(why, "gps fix: bad longitude " + a[2] + " (-180..180)");
    if (a.size() == 5 && !parse_number(a[3], 0, 999, &speed))
      return bad(why, "gps fix: bad speed " + a[3] + " (0..999 knots)");
    if (a.size() == 5 && (!parse_number(a[4], 0, 360, &course)))
      return bad(why, "gps fix: bad course " + a[4] + " (0..360 degrees)");
    char buf[128];
    // The order of the fields is the one gps_text reads back for the status. "fix 37.5 127"
    // becomes "fix 37.5000000 127.0000000 0.00 0.00"; the message below rounds more coarsely.
    std::snprintf(buf, sizeof buf, "fix %.7f %.7f %.2f %.2f", lat, lon, speed, course);
    line = buf;
    std::snprintf(buf, sizeof buf, "the GPS receiver has a fix at %.6f %.6f, %.1f knots, course %.1f", lat, lon, speed,
                  course);
    done = buf + lasts;
  } else if (verb == "nofix" && a.size() == 1) {
    line = "nofix";
    done = "the GPS receiver has no fix" + lasts;
  } else if (verb == "normal" && a.size() == 1) {
    line = "";  // what config/gps chooses
    done = "the GPS receiver is back to what config/gps sets";
  } else if (verb == "replay" && a.size() == 2) {
    std::string path = a[1];
    // The path is stored in the control line for later use, so a relative one is joined to the
    // shell's current folder, where the user meant it.
    if (path[0] != '/') {
      const char* pwd = std::getenv("PWD");
      path = std::string(pwd ? pwd : ".") + "/" + path;
    }
    std::ifstream f(path);
    if (!f) return failed("gps replay: cannot read " + path);
    std::string l;
    // One line that starts with '$' and is longer than six characters is enough; the checksum and
    // the sentence type are not examined.
    bool nmea = false;
    while (!nmea && std::getline(f, l)) nmea = l.size() > 6 && l[0] == '$';
    if (!nmea) return failed("gps replay: " + path + " holds no NMEA sentence");
    line = "replay " + path;
    done = "the GPS receiver replays " + path + lasts;
  } else {
    return bad(why, "gps: bad " + (verb.empty() ? std::string("(nothing)") : "'" + verb + "'"));
  }
  // A live change lasts while the terminal runs: its boot starts afresh.
  if (!control_terminal_up()) return control_not_running();
  // An empty line is a valid value here: it takes the live change away, and gps_text then finds no
  // verb and shows the configured source.
  if (!pl_gps_control(line)) return failed("cannot write the GPS receiver's live change");
  std::printf("%s\n", done.c_str());
  return 0;
}

int tuner(const std::vector<std::string>& a, std::string* why) {
  std::string statement, done;
  if (a.size() == 2 && a[0] == "signal") {
    // "normal" hands the reception back to the scenario; other words are looked up in the status
    // table, whose empty result for an unknown word is refused on the next line.
    statement = a[1] == "normal" ? "rf_scenario" : tuner_reception_statement(a[1]);
    if (statement.empty()) return bad(why, "tuner signal: bad '" + a[1] + "' (good, weak, lost or normal)");
    done = a[1] == "normal"
               ? "the TV reception is as the TV scenario plays again"
               : "the TV reception is " + a[1] + " until the terminal stops (terminal tuner signal normal)";
  } else if (a.size() == 1 && a[0] == "fail") {
    statement = "tune_fail 1";
    done = "the tuner's next channel tune fails, once";
  } else if (a.size() == 2 && a[0] == "stall") {
    if (a[1] != "on" && a[1] != "off") return bad(why, "tuner stall: bad '" + a[1] + "' (on or off)");
    statement = std::string("ts_stall ") + (a[1] == "on" ? "1" : "0");
    done = a[1] == "on" ? "the TV stream stops until the terminal stops (terminal tuner stall off)"
                        : "the TV stream goes on";
  } else if (a.size() == 2 && a[0] == "noise") {
    // At most a whole ring of noise: more would only be lost.
    const int most = NX_TS_RING_UNITS * NX_TS_UNIT_BYTES;
    double bytes = 0;
    if (!parse_number(a[1], 1, most, &bytes) || bytes != std::floor(bytes))
      return bad(why, "tuner noise: bad '" + a[1] + "' (bytes, 1-" + std::to_string(most) + ")");
    // The cast drops the decimals that to_string would print for a double: 4096 must go out as
    // "ts_garbage 4096", not "ts_garbage 4096.000000".
    statement = "ts_garbage " + std::to_string((long)bytes);
    done = std::to_string((long)bytes) + " bytes of noise enter the TV stream, once";
  } else {
    return bad(why, "tuner: bad " + (a.empty() ? std::string("(nothing)") : "'" + a[0] + "'"));
  }
  // Asked after the arguments are checked, so wrong words get the usage text even when the
  // terminal is stopped, and nothing is posted for a terminal that does not run.
  if (!control_terminal_up()) return control_not_running();
  if (!sim_tuner_post_control(statement)) return failed("cannot write the tuner's control file");
  // The tuner of a running TV player takes it at its next look (900 ms);
  // the reception and the stall wait for a player started later.
  std::printf("%s\n", done.c_str());
  return 0;
}

// Works with the terminal stopped too; whether it runs only changes the wording of when the
// setting takes effect.
int datacall(const std::vector<std::string>& a, std::string* why) {
  static const struct {
    const char* word;
    int outcome;
  } kOutcomes[] = {{"connect", PL_DATACALL_CONNECT},
                   {"busy", PL_DATACALL_BUSY},
                   {"fail", PL_DATACALL_FAIL},
                   {"drop", PL_DATACALL_DROP}};
  if (a.empty() || a.size() > 2) return bad(why, "datacall: expected one outcome");
  // The setting is the device's (config/datacall): it holds across stops
  // and boots until "normal" takes it out, and is said so each time.
  const char* when = control_terminal_up() ? "from now on, across stops and boots"
                                           : "from the terminal's next boot on (it does not run now)";
  if (a[0] == "normal" && a.size() == 1) {
    // Clearing removes the forced outcome instead of storing another one, so the modem's own state
    // decides the next call.
    if (!pl_ras_clear_outcome()) return failed("cannot write config/datacall");
    std::printf("data calls %s: as the modem answers them\n", when);
    return 0;
  }
  for (const auto& o : kOutcomes) {
    if (a[0] != o.word) continue;
    // The delay used for "drop" without a number: ten seconds.
    double ms = 10000;
    // A second word is allowed for "drop" alone, so "busy 5" is refused without being parsed. The
    // upper bound is 24 hours in milliseconds, which fits a DWORD.
    if (a.size() == 2 && (o.outcome != PL_DATACALL_DROP || !parse_number(a[1], 0, 86400000, &ms)))
      return bad(why, "datacall: bad '" + a[1] + "'");
    if (!pl_ras_set_outcome(o.outcome, static_cast<DWORD>(ms), 0)) return failed("cannot write config/datacall");
    // The outcome is read back from the setting just stored, so the message and "terminal status"
    // use the same words.
    std::printf("data calls %s: %s (terminal datacall normal undoes it)\n", when, datacall_outcome_text().c_str());
    return 0;
  }
  return bad(why, "datacall: bad '" + a[0] + "' (connect, busy, fail, drop or normal)");
}

}  // namespace

// Must name the same words as peripheral_command below. Ask this first: the dispatcher treats a
// word it does not compare as "datacall".
bool peripheral_command_known(const std::string& cmd) {
  return cmd == "modem" || cmd == "gps" || cmd == "tuner" || cmd == "datacall";
}

int peripheral_command(const std::string& cmd, const std::vector<std::string>& args, std::string* why) {
  if (cmd == "modem") return modem(args, why);
  if (cmd == "gps") return gps(args, why);
  if (cmd == "tuner") return tuner(args, why);
  return datacall(args, why);
}

}  // namespace term
