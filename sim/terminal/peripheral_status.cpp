/*
 * Turns the live state of the simulated devices into short texts and prints them as rows, naming
 * beside a changed setting the command that undoes it. One query to the modem simulator fills a
 * map that both the modem row and the data-call row read, so the two describe the same moment. The
 * GPS and tuner rows come from their live controls, and a forced data-call outcome comes from the
 * stored setting. The reception table works both ways: from word to statement for the control
 * tool, from statement to word for the display.
 */
#include "peripheral_status.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "modem_sim_client.h"
#include "pl_platform.h"
#include "pl_ras.h"
#include "pl_terminal_devices.h"
#include "sim_tuner.h"

namespace term {
namespace {

// The readings (SNR|signal|video errors|CER) of a good, a weak and a lost
// reception, as in the default scenario.
const struct {
  const char* level;
  // Compared as a whole string with the tuner's current statement, so setting a level and showing
  // it must use this same text; a difference in one digit shows the raw statement instead of the
  // word.
  const char* statement;
} kReceptions[] = {
    {"good", "rf 30|0|0|0"},
    {"weak", "rf 7|1200000|800|290"},
    {"lost", "rf 0|2000000|100000|1000"},
};

void row(const char* what, const std::string& state) { std::printf("  %-16s %s\n", what, state.c_str()); }

// The modem simulator's "status" answer as key=value pairs (none when it
// does not answer).
std::map<std::string, std::string> modem_state() {
  std::map<std::string, std::string> out;
  std::string answer = ModemSimCommand(pl_run_dir() + "/modem_sim.sock", "status");
  // An empty answer and a refusal both lack this prefix, so callers see either as an empty map.
  if (answer.rfind("OK ", 0) != 0) return out;
  std::istringstream in(answer.substr(3));
  std::string pair;
  while (in >> pair) {
    // Splits at the first '=', so "call=ringing:0101" gives the key "call" and the value
    // "ringing:0101"; a word without '=' is skipped.
    size_t eq = pair.find('=');
    if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return out;
}

// The call the modem has ("" when none): "a call from 0101 rings" ...
std::string call_text(const std::string& call) {
  // Without a colon the whole text is the state and the number stays empty.
  const size_t colon = call.find(':');
  const std::string state = call.substr(0, colon);
  const std::string number = colon == std::string::npos ? "" : call.substr(colon + 1);
  if (state == "ringing") return "a call from " + number + " rings (terminal modem hangup ends it)";
  if (state == "dialling") return "a call to " + number + " is dialled (terminal modem answer picks it up)";
  if (state == "up") return "a call with " + number + " is up (terminal modem hangup ends it)";
  return "";
}

// Takes the map by non-const reference because operator[] adds an empty value for a missing key.
// The empty test must come first: it leaves an unanswered map empty, which datacall_text relies on
// afterwards.
std::string modem_text(std::map<std::string, std::string>& m) {
  if (m.empty()) return "no modem simulator answers (modem_sim=0 in config/terminal?)";
  if (m["power"] != "on") return "powered off (terminal modem on)";
  // The network's signal as set (the modem reports none without service).
  const std::string signal = m.count("signal") ? m["signal"] : m["rssi"] + "," + m["ecio"];
  const std::string rssi = signal.substr(0, signal.find(',')), ecio = signal.substr(signal.find(',') + 1);
  // Compared as text with the values that "terminal modem signal normal" restores, so the undo
  // hint shows only for another setting.
  const bool changed = rssi != "-75" || ecio != "-6";
  std::string s;
  if (m["service"] == "in") {
    s = "signal " + rssi + " dBm, Ec/Io " + ecio + " dB";
    if (changed) s += " (terminal modem signal normal)";
    s += ", in service";
  } else {
    s = "no service";
    // Service can be missing although the modem is registered, for example at -128 dBm, so this
    // hint appears only when registration is what was taken away.
    if (m["registered"] == "no") s += " (terminal modem service on)";
    if (rssi == "-128")
      s += ", no signal (terminal modem signal normal)";
    else if (changed)
      s += ", signal set to " + rssi + " dBm, Ec/Io " + ecio + " dB (terminal modem signal normal)";
  }
  if (m["sim"] == "locked") s += ", SIM locked";
  if (m["data"] == "up") s += ", a data call is up";
  std::string call = call_text(m["call"]);
  if (!call.empty()) s += ", " + call;
  return s;
}

std::string gps_text() {
  // With no live change the verb stays empty, and control falls through to the config/gps lines
  // below.
  std::string line = pl_gps_control_line();
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  const char* back = " (terminal gps normal: back to config/gps)";
  if (verb == "fix") {
    double lat = 0, lon = 0, speed = 0, course = 0;
    in >> lat >> lon >> speed >> course;
    char buf[160];
    std::snprintf(buf, sizeof buf, "fix %.6f %.6f, %.1f knots, course %.1f", lat, lon, speed, course);
    return buf + std::string(back);
  }
  if (verb == "nofix") return "no fix" + std::string(back);
  // "replay " takes seven characters; cutting there keeps a path that contains spaces whole.
  if (verb == "replay") return "replaying " + line.substr(7) + back;
  // What config/gps chooses: its source line.
  std::ifstream cfg(pl_root_dir() + "/config/gps");
  std::string source, l;
  // Stops at the first setting that is neither a comment nor one of the two timings:
  // "interval_ms=500" is passed over. An unreadable file leaves the source empty, and the text
  // then omits the parentheses.
  while (source.empty() && std::getline(cfg, l))
    if (!l.empty() && l[0] != '#' && l.find('=') != std::string::npos && l.rfind("interval_ms=", 0) != 0 &&
        l.rfind("cold_start_ms=", 0) != 0)
      source = l;
  return "as config/gps sets" + (source.empty() ? std::string() : " (" + source + ")");
}

std::string tuner_text() {
  SimTunerAir air = sim_tuner_air();
  std::string s;
  if (air.rf.empty()) {
    s = "reception as the TV scenario plays";
  } else {
    std::string level;
    for (const auto& r : kReceptions)
      if (air.rf == r.statement) level = r.level;
    // A statement that matches no table row is shown in quotes as it stands.
    s = "reception " + (level.empty() ? "'" + air.rf + "'" : level) + " (terminal tuner signal normal)";
  }
  s += air.stalled ? ", stream stalled (terminal tuner stall off)" : ", stream flowing";
  if (air.pending) s += "; waits for the TV player to take it";
  return s;
}

std::string datacall_text(std::map<std::string, std::string>& modem) {
  // A forced outcome is tested before the modem's state because it decides the call whatever the
  // modem would answer. The tests after it return the first obstacle found, so a modem that is off
  // is reported as off even if its SIM is locked too.
  std::string forced = datacall_outcome_text();
  if (!forced.empty()) return forced + ", kept in config/datacall (terminal datacall normal)";
  if (modem.empty()) return "as the modem answers";
  if (modem["power"] != "on") return "as the modem answers: fails, the modem is off";
  if (modem["sim"] == "locked") return "as the modem answers: fails, the SIM is locked";
  if (modem["service"] != "in") return "as the modem answers: fails, no service";
  if (modem["data"] == "up") return "as the modem answers: fails, a data call is up";
  return "as the modem answers: connects";
}

}  // namespace

std::string datacall_outcome_text() {
  DWORD dropMs = 0;
  // The call fills dropMs, which is read only in the drop case; an outcome outside the four cases
  // counts as not forced.
  switch (pl_ras_forced_outcome(&dropMs)) {
    case PL_DATACALL_CONNECT:
      return "connect";
    case PL_DATACALL_BUSY:
      return "busy";
    case PL_DATACALL_FAIL:
      return "fail (no carrier)";
    case PL_DATACALL_DROP:
      return "connect, then drop after " + std::to_string(dropMs) + " ms";
    default:
      return "";
  }
}

std::string tuner_reception_statement(const std::string& level) {
  for (const auto& r : kReceptions)
    if (level == r.level) return r.statement;
  return "";
}

void print_peripheral_status() {
  std::map<std::string, std::string> modem = modem_state();
  std::printf("peripherals:\n");
  row("modem", modem_text(modem));
  row("GPS", gps_text());
  row("tuner", tuner_text());
  row("next data call", datacall_text(modem));
  row("ignition", pl_ignition_on() ? "on" : "off (terminal ignition on)");
  // The pin is active low: level 0 means the gear is engaged.
  row("reverse gear", pl_gpio_level(PL_PIN_REVERSE) == 0 ? "engaged (terminal gpio reverse off)" : "released");
}

// Looks at the data-call setting alone, since it is kept in config/datacall, while the modem, GPS
// and tuner changes last until the terminal stops.
void print_next_boot_peripherals() {
  std::string forced = datacall_outcome_text();
  if (!forced.empty())
    std::printf("its next boot's data calls: %s, kept in config/datacall (terminal datacall normal)\n", forced.c_str());
}

}  // namespace term
