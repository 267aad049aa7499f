/*
 * Simulates a modem as a state machine with two inputs: AT command bytes through Input() and a
 * test's control commands through Command(). Both act on the same voice call, data call, message
 * store and service state. Work for later, such as rings, dial results and data drops, goes to
 * Schedule() and runs from Poll(), so the owner must keep calling Poll() with the same clock it
 * passes as now. Serial numbers for voice and data calls let a timer that outlives its call do
 * nothing.
 */
#include "modem_sim.h"

#include <cstdio>
#include <ctime>
#include <sstream>

namespace {

constexpr uint64_t kRingEveryMs = 3000;
constexpr uint64_t kCallSetupMs = 1500;
constexpr int kRings = 5;  // unanswered rings before the caller gives up
// What a modem out of service reports: no signal values, and token 13 of
// "#CAI:" outside the in-service range 1..4.
constexpr int kNoRssi = -128;
constexpr int kNoEcio = -31;
constexpr int kNoServiceToken = 5;
// "+CMS ERROR:" for a message sent without network service.
constexpr int kCmsNoService = 331;
constexpr size_t kHistoryMax = 1000;  // commands and PDUs kept for "history" and "sent"

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

std::string Hex2(unsigned v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

// Refuses an empty number and more than 20 digits; a leading '+' fails too, so own-number strips
// it before asking.
bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Sender "123" is padded to "123F" and its digit pairs are swapped, giving "0380" and "21F3"; the
// 03 counts the 80 byte and the two number bytes. After the zeros, the text "Hi" becomes "00", the
// length "02" and "4869".
std::string ModemSimPdu(const std::string& sender, const std::string& text) {
  std::string digits = sender;
  if (digits.size() % 2) digits += 'F';
  std::string pdu = Hex2(static_cast<unsigned>(digits.size() / 2 + 1)) + "80";
  for (size_t i = 0; i < digits.size(); i += 2) {
    pdu += digits[i + 1];
    pdu += digits[i];
  }
  pdu += std::string(18, '0');
  // The cut is in bytes, which keeps the length within its single hex byte.
  std::string body = text.substr(0, 96);
  pdu += "00" + Hex2(static_cast<unsigned>(body.size()));
  for (unsigned char c : body) pdu += Hex2(c);
  return pdu;
}

void ModemSim::SetPowered(bool on) {
  powered_ = on;
  if (!on) EndDataCall();
}

void ModemSim::EndDataCall() {
  // Callers need not check for a call first: without one, nothing is hung up and onDataDrop_ is
  // not told.
  if (!dataUp_) return;
  DataHangUp();
  if (onDataDrop_) onDataDrop_();
}

// "ERROR" means the modem could not try the call; "OK" followed by BUSY or NO CARRIER means it
// tried and the call failed.
std::string ModemSim::DataDial(uint64_t now) {
  if (std::string why = Unreachable(); !why.empty()) return "ERROR " + why;
  if (dataUp_) return "ERROR in use";
  if (dataResult_ == "busy") return "OK BUSY";
  if (dataResult_ == "nocarrier") return "OK NO CARRIER";
  dataUp_ = true;
  // Ties the drop timer to this call. If it is hung up and another is dialled before the delay
  // ends, the old timer finds a different number and leaves the new call alone.
  const uint64_t call = ++dataCall_;
  if (dataResult_ == "drop")
    Schedule(now + dataDropMs_, [this, call] {
      if (dataCall_ == call) EndDataCall();
    });
  return "OK CONNECT";
}

// An empty result means reachable. The first reason found wins, so a modem both off and locked
// answers "off".
std::string ModemSim::Unreachable() const {
  if (!powered_ || fault_ == "silence") return "off";
  if (locked_) return "locked";
  if (!InService()) return "no service";
  return "";
}

void ModemSim::StartCall(Call state, const std::string& number) {
  call_ = state;
  callNumber_ = number;
  // Changes at the start and at the end of a call, so a timer set for an earlier call no longer
  // matches.
  ++callSerial_;
}

void ModemSim::EndCall(bool said) {
  if (call_ == Call::kIdle) return;
  call_ = Call::kIdle;
  callNumber_.clear();
  ++callSerial_;
  if (said) Line("NO CARRIER");
}

void ModemSim::LoseService() {
  EndCall();
  EndDataCall();
}

std::string ModemSim::CallState() const {
  switch (call_) {
    case Call::kRinging:
      return "ringing:" + callNumber_;
    case Call::kDialling:
      return "dialling:" + callNumber_;
    case Call::kUp:
      return "up:" + callNumber_;
    default:
      return "idle";
  }
}

// Each ring: "RING" and the caller number, until answered, hung up or the
// caller gives up after kRings rings.
void ModemSim::Ring(uint64_t at, uint64_t serial) {
  Schedule(at, [this, at, serial] {
    // The state is checked as well as the serial, because answering a call keeps its serial.
    if (callSerial_ != serial || call_ != Call::kRinging) return;
    Line("RING");
    Line("#CNIP: " + callNumber_);
    // The first ring comes at once and the fifth 12 seconds later; the call ends in the same step
    // as that fifth ring.
    if (--ringsLeft_ <= 0) {
      EndCall();
      return;
    }
    // Counted from the planned time, not from when Poll() ran, so a late poll does not stretch the
    // spacing.
    Ring(at + kRingEveryMs, serial);
  });
}

// Resets the command session, the calls and the pending timers; stored messages, own number,
// signal values and chosen results stay as they were.
void ModemSim::PowerOn() {
  EndDataCall();
  line_.clear();
  echo_ = true;
  inPdu_ = false;
  pdu_.clear();
  EndCall(false);
  loseNextOk_ = false;
  timers_.clear();
}

void ModemSim::Final(const char* result) {
  // One OK is swallowed and the flag clears itself; an ERROR still goes out and leaves the flag
  // waiting for the next OK.
  if (std::string(result) == "OK" && loseNextOk_) {
    loseNextOk_ = false;
    return;
  }
  Line(result);
}

// An empty body, such as a listing of an empty store, sends just the final result.
void ModemSim::Answer(const std::string& body) {
  std::istringstream lines(body);
  std::string l;
  while (std::getline(lines, l)) Line(l);
  Final("OK");
}

std::string ModemSim::StoredPdu(int index) const {
  auto it = store_.find(index);
  return it == store_.end() ? "" : ModemSimPdu(it->second.first, it->second.second);
}

// line_, pdu_ and inPdu_ outlive the call, so a command or PDU may arrive split over several
// calls.
void ModemSim::Input(const char* data, size_t count, uint64_t now) {
  for (size_t i = 0; i < count; ++i) {
    char c = data[i];
    if (inPdu_) {
      if (c == 0x1A) {
        inPdu_ = false;
        // Tested ahead of Unreachable(), which also counts silence as off and would make a silent
        // modem answer with an error.
        if (fault_ == "silence") continue;
        if (!Unreachable().empty()) {
          Line("+CMS ERROR: " + std::to_string(kCmsNoService));  // nothing went out
          continue;
        }
        if (sent_.size() >= kHistoryMax) sent_.erase(sent_.begin());
        // Kept even when cmgs-result is set to fail, so "sent" lists what was submitted, not what
        // was accepted.
        sent_.push_back(pdu_);
        if (cmgsResult_ == "ok") {
          Line("+CMGS: " + std::to_string(++cmgsRef_));
          Final("OK");
        } else {
          Line("+CMS ERROR: " + std::to_string(cmgsError_));
        }
      } else if (c == 0x1B) {
        inPdu_ = false;  // escape: message dropped
      } else {
        pdu_ += c;
      }
      continue;
    }
    if (c == '\r') {
      std::string cmd;
      cmd.swap(line_);
      if (cmd.empty()) continue;
      // Echoed before the command runs, so the line that switches echo off is itself still echoed.
      if (echo_ && fault_ != "silence") out_(cmd + "\r");
      OnCommand(cmd, now);
    } else if (c != '\n') {
      line_ += c;
      // An overlong line is thrown away, and what follows is collected as a new command.
      if (line_.size() > 1024) line_.clear();
    }
  }
}

void ModemSim::OnCommand(const std::string& cmd, uint64_t now) {
  if (history_.size() >= kHistoryMax) history_.erase(history_.begin());
  // Recorded before the fault checks, so "history" also shows commands that went unanswered.
  history_.push_back(cmd);
  if (fault_ == "silence") return;
  if (fault_ == "error" || !StartsWith(cmd, "AT")) {
    Final("ERROR");
    return;
  }
  std::string a = cmd.substr(2);
  // Several set-up commands in one line ("AT#PSEL=3;+CLVL=10;...") answer once.
  if (a == "E0") {
    echo_ = false;
    Final("OK");
  } else if (a == "E1") {
    echo_ = true;
    Final("OK");
  } else if (a == "I4") {
    Answer("KV-CDMA-200");
  } else if (a == "+GMR") {
    Answer("KV200-FW-1.2.3");
  } else if (a == "+CNUM") {
    // Type of address 145 for an international number, 129 otherwise.
    Answer("+CNUM: ,\"" + ownNumber_ + "\"," + (ownNumber_[0] == '+' ? "145" : "129"));
  } else if (a == "#MSN") {
    Answer("#MSN: 12345678901");
  } else if (a == "#CAI?") {
    // Asked once, so that the signal values and the service token of one answer agree.
    const bool in = InService();
    Answer("#CAI: 1,2,3,4,5,6,7,8,9," + std::to_string(in ? rssi_ : kNoRssi) + "," +
           std::to_string(in ? ecio_ : kNoEcio) + ",12," + std::to_string(in ? 2 : kNoServiceToken));
  } else if (a == "#NITZ?") {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "#NITZ: \"%02d/%02d/%02d,%02d:%02d:%02d,+36,0\"", tm.tm_year % 100, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    Answer(buf);
  } else if (a == "+CMGL=0") {
    std::string body;
    for (const auto& [index, msg] : store_) {
      std::string pdu = StoredPdu(index);
      body += "+CMGL: " + std::to_string(index) + ",1,," + std::to_string(pdu.size() / 2) + "\n" + pdu + "\n";
    }
    Answer(body);
  } else if (StartsWith(a, "+CMGR=")) {
    // Text that is no number gives 0, and as stored messages are numbered from 1 it is answered
    // like an empty slot.
    int index = std::atoi(a.c_str() + 6);
    std::string pdu = StoredPdu(index);
    if (pdu.empty())
      Answer("+CMGR: " + std::to_string(index) + ",");
    else
      Answer("+CMGR: " + std::to_string(index) + ",1,," + std::to_string(pdu.size() / 2) + "\n" + pdu);
  } else if (a == "+CMGD=0,4") {
    // Must be matched before the general "+CMGD=" below, which would read "0,4" as index 0 and
    // delete nothing.
    store_.clear();
    ++storeChanges_;
    Final("OK");
  } else if (StartsWith(a, "+CMGD=")) {
    // The reply is OK even for an empty slot, but only a real deletion counts as a change.
    if (store_.erase(std::atoi(a.c_str() + 6))) ++storeChanges_;
    Final("OK");
  } else if (StartsWith(a, "+CMGS=")) {
    // No final result yet: Input() sends it once the PDU ends with 0x1A.
    inPdu_ = true;
    pdu_.clear();
    out_("\r\n> ");
  } else if (StartsWith(a, "D") && a.back() == ';') {
    Final("OK");
    if (!Unreachable().empty() || call_ != Call::kIdle) {
      Line("NO CARRIER");  // no network to place it on, or the line is taken
      return;
    }
    // "D5551234;" gives "5551234", without the D and the semicolon.
    StartCall(Call::kDialling, a.substr(1, a.size() - 2));
    std::string result = dialResult_ == "connect"    ? "CONNECT"
                         : dialResult_ == "busy"     ? "BUSY"
                         : dialResult_ == "noanswer" ? "NO ANSWER"
                                                     : "NO CARRIER";
    // The result text and the serial are fixed now, so a later dial-result affects the next call
    // and not this one.
    const uint64_t serial = callSerial_;
    Schedule(now + kCallSetupMs, [this, result, serial] {
      // The control command "answer" may have connected the call meanwhile; the state check then
      // prevents a second result.
      if (callSerial_ != serial || call_ != Call::kDialling) return;
      Line(result);
      if (result == "CONNECT") {
        call_ = Call::kUp;
      } else {
        EndCall(false);
      }
    });
  } else if (a == "A") {
    if (call_ != Call::kRinging) {
      Final("ERROR");
      return;
    }
    call_ = Call::kUp;
    Final("OK");
    Line("CONNECT");
  } else if (a == "+CHUP") {
    EndCall(false);
    Final("OK");
  } else if (StartsWith(a, "#PHN=")) {
    std::string n = a.substr(5);
    if (!AllDigits(n)) {
      Final("ERROR");
      return;
    }
    ownNumber_ = n;
    Final("OK");
  } else if (a == "+CNMI=1" || a == "+CREG=1" || StartsWith(a, "#PSEL=") || StartsWith(a, "#PSET=") ||
             StartsWith(a, "#NOTI=") || a == "+CALM=2" || a == "+CRSL=0" || a == "&P" || a == "&W" ||
             StartsWith(a, "+CLVL=") || StartsWith(a, "#HSMICG=") || StartsWith(a, "+VTS=")) {
    // Accepted without keeping the values. A joined line passes on its first command's prefix
    // alone, so the rest of it is not examined.
    Final("OK");
  } else {
    Final("ERROR");
  }
}

int64_t ModemSim::Poll(uint64_t now) {
  while (!timers_.empty() && timers_.begin()->first <= now) {
    // Taken out of the map before it runs, because the function may add timers or clear them.
    auto fn = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    fn();
  }
  if (timers_.empty()) return -1;
  // Milliseconds until the next timer, 1500 for one due at 6500 when now is 5000; -1 means none is
  // waiting.
  return static_cast<int64_t>(timers_.begin()->first - now);
}

std::string ModemSim::Command(const std::string& text, uint64_t now) {
  std::istringstream in(text);
  std::string verb;
  in >> verb;
  std::string rest;
  std::getline(in >> std::ws, rest);
  std::istringstream args(rest);
  if (verb == "ring") {
    std::string number;
    args >> number;
    if (!AllDigits(number)) return "ERROR number";
    if (std::string why = Unreachable(); !why.empty()) return "ERROR " + why;
    if (call_ != Call::kIdle) return "ERROR busy " + CallState();
    StartCall(Call::kRinging, number);
    ringsLeft_ = kRings;
    // Scheduled for now, so the first RING is sent by the next Poll() and not from within this
    // command.
    Ring(now, callSerial_);
    return "OK";
  }
  if (verb == "answer") {
    if (call_ != Call::kDialling) return "ERROR no call is being dialled";
    call_ = Call::kUp;
    Line("CONNECT");
    return "OK";
  }
  if (verb == "hangup") {
    if (call_ == Call::kIdle) return "ERROR no call";
    EndCall();
    return "OK";
  }
  if (verb == "sms" || verb == "store") {
    std::string from;
    args >> from;
    std::string body;
    std::getline(args >> std::ws, body);
    if (!AllDigits(from)) return "ERROR number";
    // "store" works on an unreachable modem and adds the message silently; "sms" needs the network
    // and announces it with +CMTI.
    if (std::string why = Unreachable(); verb == "sms" && !why.empty()) return "ERROR " + why;
    // Takes the lowest free index: with 1 and 3 in use, the message goes to 2.
    int index = 1;
    while (store_.count(index)) ++index;
    store_[index] = {from, body};
    ++storeChanges_;
    if (verb == "sms") Line("+CMTI: \"ME\"," + std::to_string(index));
    return "OK " + std::to_string(index);
  }
  if (verb == "signal") {
    std::string first;
    args >> first;
    if (first == "none") {
      rssi_ = kNoRssi;
      ecio_ = kNoEcio;
      LoseService();
      return "OK";
    }
    if (first == "default") {
      rssi_ = kDefaultRssi;
      ecio_ = kDefaultEcio;
      return "OK";
    }
    int ecio = 0;
    if (!(args >> ecio)) return "ERROR usage: signal <rssi> <ecio> | signal none";
    rssi_ = std::atoi(first.c_str());
    ecio_ = ecio;
    if (!InService()) LoseService();
    return "OK";
  }
  if (verb == "own-number") {
    std::string n;
    args >> n;
    if (!AllDigits(n[0] == '+' ? n.substr(1) : n)) return "ERROR usage: own-number [+]<digits>";
    ownNumber_ = n;
    return "OK";
  }
  if (verb == "creg") {
    int n = 0;
    args >> n;
    // 1 and 5 are the +CREG values for registered at home and roaming.
    registered_ = n == 1 || n == 5;
    Line("+CREG: " + std::to_string(n));
    if (!registered_) LoseService();
    return "OK";
  }
  if (verb == "lock") {
    std::string n;
    args >> n;
    // Calls already up are left alone; the lock stops new ones through Unreachable().
    locked_ = true;
    Line(n.empty() ? "#LOCK" : "#LOCK:" + n);
    return "OK";
  }
  if (verb == "unlock") {
    locked_ = false;
    Line("#UNLOCK");
    return "OK";
  }
  if (verb == "data-result") {
    std::string r;
    args >> r;
    long long ms = 0;
    // The delay is required for "drop"; for the other results it stays 0 and is not used.
    if (r == "drop" && (!(args >> ms) || ms < 0)) return "ERROR usage: data-result drop <ms>";
    if (r != "connect" && r != "busy" && r != "nocarrier" && r != "drop")
      return "ERROR data-result connect|busy|nocarrier|drop <ms>";
    dataResult_ = r;
    dataDropMs_ = static_cast<uint64_t>(ms);
    return "OK";
  }
  if (verb == "data-drop") {
    if (!dataUp_) return "ERROR no data call";
    EndDataCall();
    return "OK";
  }
  if (verb == "status") {
    const bool on = powered_ && fault_ != "silence";
    const bool in = InService();
    // rssi and ecio are what the modem reports now, while signal holds the values set. After "creg
    // 0" on default values they read -128 and -31 beside "-75,-6".
    return std::string("OK power=") + (on ? "on" : "off") + " rssi=" + std::to_string(in ? rssi_ : kNoRssi) +
           " ecio=" + std::to_string(in ? ecio_ : kNoEcio) + " service=" + (in ? "in" : "none") +
           " sim=" + (locked_ ? "locked" : "ready") + " data=" + (dataUp_ ? "up" : "idle") +
           " registered=" + (registered_ ? "yes" : "no") + " signal=" + std::to_string(rssi_) + "," +
           std::to_string(ecio_) + " call=" + CallState();
  }
  if (verb == "nocarrier") {
    // Ends the call without its own message, so NO CARRIER is sent once, and it is sent even when
    // there was no call.
    EndCall(false);
    Line("NO CARRIER");
    return "OK";
  }
  if (verb == "emit") {
    Line(rest);
    return "OK";
  }
  if (verb == "fault") {
    std::string f;
    args >> f;
    if (f == "lose-ok") {
      // Arms a one-time loss and leaves the current fault mode unchanged.
      loseNextOk_ = true;
      return "OK";
    }
    if (f != "none" && f != "silence" && f != "error") return "ERROR fault none|silence|error|lose-ok";
    fault_ = f;
    if (f == "silence") {  // switched off: its calls end with it
      EndCall(false);
      EndDataCall();
    }
    return "OK";
  }
  if (verb == "dial-result") {
    std::string r;
    args >> r;
    if (r != "connect" && r != "busy" && r != "noanswer" && r != "nocarrier") return "ERROR result";
    dialResult_ = r;
    return "OK";
  }
  if (verb == "cmgs-result") {
    std::string r;
    args >> r;
    if (r == "ok") {
      cmgsResult_ = r;
      return "OK";
    }
    if (r == "error") {
      cmgsResult_ = r;
      args >> cmgsError_;
      return "OK";
    }
    return "ERROR cmgs-result ok|error <n>";
  }
  if (verb == "history" || verb == "sent") {
    std::string out;
    for (const std::string& h : verb == "history" ? history_ : sent_) out += (out.empty() ? "" : "|") + h;
    return "OK " + out;
  }
  if (verb == "messages") return "OK " + std::to_string(store_.size());
  return "ERROR unknown command";
}

std::string ModemSim::StoreText() const {
  std::string out;
  // The text comes last on the line because it may hold spaces; LoadStore() splits at the first
  // two.
  for (const auto& [index, msg] : store_) out += std::to_string(index) + " " + msg.first + " " + msg.second + "\n";
  return out;
}

// Replaces the store and returns how many lines it could not use.
int ModemSim::LoadStore(const std::string& text) {
  store_.clear();
  int skipped = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    size_t a = line.find(' ');
    // A line without a first space leaves b at npos too, so the test on b below covers both
    // missing spaces.
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    std::string index = line.substr(0, a);
    std::string from = b == std::string::npos ? "" : line.substr(a + 1, b - a - 1);
    // The length and digit tests come before stoi, which would throw on other input; of two lines
    // with the same index the first is kept.
    if (b == std::string::npos || index.size() > 6 || !AllDigits(index) || std::stoi(index) < 1 || !AllDigits(from) ||
        store_.count(std::stoi(index))) {
      ++skipped;
      continue;
    }
    store_[std::stoi(index)] = {from, line.substr(b + 1)};
  }
  return skipped;
}
