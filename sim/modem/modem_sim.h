// The terminal's CDMA modem as the Agent sees it: the AT dialect (echo,
// "\r\n"-framed answers, identity, message store, PDU send with its "> "
// prompt, calls, signal and network time), injected events and faults.
// No I/O here: bytes in, bytes out through a callback, timed events run by
// Poll with the caller's clock. The program around it (modem_sim_main.cpp)
// puts it on a pty.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ModemSim {
 public:
  using Output = std::function<void(const std::string&)>;
  explicit ModemSim(Output out) : out_(std::move(out)) {}

  // Bytes from the terminal.
  void Input(const char* data, size_t count, uint64_t nowMs);
  // Runs events that are due (ringing, call results). Returns the ms until
  // the next one, or -1 when none is pending.
  int64_t Poll(uint64_t nowMs);
  // A control command (one line). Returns "OK", "OK <value>" or "ERROR <why>".
  // Commands: ring <number> | sms <from> <text> | store <from> <text> |
  // signal <rssi> <ecio> | signal none | signal default | creg <n> |
  // lock [n] | answer | hangup | nocarrier |
  // emit <line> | fault none|silence|error|lose-ok | dial-result
  // connect|busy|noanswer|nocarrier | cmgs-result ok|error <n> | history |
  // sent | messages | own-number [+]<digits> | unlock |
  // data-result connect|busy|nocarrier|drop <ms> | data-drop | status |
  // data-dial | reset | drop | power off|on.
  // "lock" also keeps the SIM locked until "unlock". "creg <n>" reports the
  // network registration and keeps it: 1 (home) and 5 (roaming) are in
  // service, other values out of it. Out of service (not registered, or no
  // signal) the modem answers as an unregistered one does: "#CAI?" reports
  // no signal values (-128 dBm, -31 dB, token 13 = 5), a voice dial ends at
  // once in "NO CARRIER", a message sent gets "+CMS ERROR: 331" and no data
  // call is placed; losing the service ends the calls that are up. A locked
  // SIM places no call and sends no message either. "fault silence" is a
  // modem switched off as far as the terminal sees: it answers nothing,
  // says nothing of its own, reads as off and places no data call. The
  // network reaches only a modem in service: "ring" and "sms" are refused
  // with "ERROR off", "ERROR locked" or "ERROR no service", and "ring" with
  // "ERROR busy <state>" while a call is ringing, dialled or up. A ring
  // ends by itself after five rings (3 s apart) unless answered or hung up.
  // "answer" is the called side picking up a call the terminal dialled,
  // "hangup" the other side ending the call ("ERROR no call" when there is
  // none); "nocarrier" and "emit" write their line whatever the state.
  // "status" answers "OK power=on|off rssi=<dBm> ecio=<dB> service=in|none
  // sim=ready|locked data=up|idle registered=yes|no signal=<rssi>,<ecio>
  // call=idle|ringing|dialling|up[:<number>]": rssi and ecio as the modem
  // reports them (no service: -128 and -31), signal the network's set level.
  // "data-dial" is the dial-up emulation's packet call:
  // "OK CONNECT", "OK BUSY", "OK NO CARRIER", or "ERROR off|locked|no service";
  // a connected call ends by DataHangUp, "data-drop", the "drop <ms>" result,
  // or the modem going down, which calls the data-drop handler.
  // reset, drop, power and data-dial are answered by the program (the line
  // goes away; the data call keeps its control connection).
  std::string Command(const std::string& line, uint64_t nowMs);
  // After a power cycle: the modem starts again with echo on; the message
  // store survives; a data call has ended.
  void PowerOn();
  // The line is down (reset, power off) or up again; a modem that is down
  // answers no data dial and reports power=off.
  void SetPowered(bool on);
  // A data call: the answer to "data-dial".
  std::string DataDial(uint64_t nowMs);
  // The dialling side hung the data call up.
  void DataHangUp() {
    ++dataCall_;
    dataUp_ = false;
  }
  bool dataUp() const { return dataUp_; }
  // Called when the modem ends a connected data call.
  void OnDataDrop(std::function<void()> fn) { onDataDrop_ = std::move(fn); }

  // The message store as text, one message a line "<index> <sender> <text>"
  // (what the program keeps in the device root, as a real modem keeps its
  // messages until they are deleted), and the store made again from such
  // text: it replaces the store; lines that do not parse are skipped, and
  // their number is returned.
  std::string StoreText() const;
  int LoadStore(const std::string& text);
  // Counts the changes of the message store: the program saves the store
  // when the count moves.
  uint64_t storeChanges() const { return storeChanges_; }

  // The AT commands received, oldest first (what "history" reports).
  const std::vector<std::string>& history() const { return history_; }
  // PDUs sent with AT+CMGS (what "sent" reports).
  const std::vector<std::string>& sentPdus() const { return sent_; }

 private:
  void OnCommand(const std::string& cmd, uint64_t now);
  void Answer(const std::string& body);  // "\r\n" body "\r\n" for each line, then the final
  void Final(const char* result);
  // An answer or unsolicited line; a switched-off modem says nothing.
  void Line(const std::string& line) {
    if (fault_ != "silence") out_("\r\n" + line + "\r\n");
  }
  void Schedule(uint64_t at, std::function<void()> fn) { timers_.emplace(at, std::move(fn)); }
  std::string StoredPdu(int index) const;

  Output out_;
  std::string line_;
  bool echo_ = true;
  bool inPdu_ = false;
  std::string pdu_;
  std::string fault_ = "none";
  bool loseNextOk_ = false;
  static constexpr int kDefaultRssi = -75;
  static constexpr int kDefaultEcio = -6;
  int rssi_ = kDefaultRssi;
  int ecio_ = kDefaultEcio;
  bool registered_ = true;  // the last "creg" said home or roaming
  std::string ownNumber_ = "01012345678";
  std::string dialResult_ = "connect";
  std::string cmgsResult_ = "ok";
  int cmgsError_ = 500;
  int cmgsRef_ = 0;
  // The voice call: none, ringing at the terminal, dialled by it and not
  // answered yet, or connected; the other side's number.
  enum class Call { kIdle, kRinging, kDialling, kUp };
  Call call_ = Call::kIdle;
  std::string callNumber_;
  uint64_t callSerial_ = 0;  // counts calls, so a scheduled event finds its own
  int ringsLeft_ = 0;
  void StartCall(Call state, const std::string& number);
  // The call ends: "NO CARRIER" when there was one (said is false when the
  // modem goes silent).
  void EndCall(bool said = true);
  // Service lost: the calls that are up end.
  void LoseService();
  std::string CallState() const;
  void Ring(uint64_t at, uint64_t serial);
  std::map<int, std::pair<std::string, std::string>> store_;  // index -> sender, text
  uint64_t storeChanges_ = 0;
  std::multimap<uint64_t, std::function<void()>> timers_;
  std::vector<std::string> history_;
  std::vector<std::string> sent_;
  bool powered_ = true;
  bool locked_ = false;
  std::string dataResult_ = "connect";
  uint64_t dataDropMs_ = 0;
  bool dataUp_ = false;
  uint64_t dataCall_ = 0;  // counts calls, so a scheduled drop finds its own
  std::function<void()> onDataDrop_;
  void EndDataCall();
  // Registered on a network with a signal: calls and data calls can be made.
  bool InService() const { return registered_ && rssi_ != -128; }
  // Why the network cannot reach the modem or place its calls ("" when it can).
  std::string Unreachable() const;
};

// The PDU line the modem gives for a stored message: sender as swapped
// semi-octets, nine zero octets, then 8-bit text (encoding 0) of at most 96
// bytes.
std::string ModemSimPdu(const std::string& sender, const std::string& text);
