// The emulated terminal's T-DMB tuner: a stream driver for "NXI1:" that
// answers the tuner driver's control codes from a scenario: ensembles per
// frequency with their services, RF readings over time, tune failures, a
// communication error, and TPEG units delivered through the named mapping
// and event of the traffic stream.
//
// Scenario text, one statement a line ('#' starts a comment), fields
// separated by '|':
//   tuners N                          tuner count reported
//   ensemble FREQ|LABEL               an ensemble at FREQ kHz
//   service LABEL|TYPE|SID|RATE|APP   a service of the last ensemble
//                                     (SID and APP decimal or 0x hex)
//   rf SNR|SIGNAL|VIDEO_ERRORS|CER    the RF reading from now on
//   rf_at MS|SNR|SIGNAL|VIDEO_ERRORS|CER   the RF reading from MS terminal
//                                     milliseconds after the scenario load
//   rf_scenario                       the readings of the scenario again:
//                                     forgets the "rf" and "rf_at" given
//                                     since it was loaded
//   comm_error 1|0                    the chip does (not) answer
//   tune_fail N                       the next N set-channel calls fail
//   scan_fail FREQ                    scanning FREQ finds nothing
//   tpeg TYPE|HEX                     queue one TPEG unit (payload in hex)
//   tpeg_at MS|TYPE|HEX               the same, not delivered before MS
//                                     milliseconds after the load (a gap)
//   tpeg_raw HEX                      queue one unit exactly as given
//   tpeg_repeat MS                    the air's carousel: MS milliseconds
//                                     after the queue has run empty, the
//                                     scenario's units go out again (0 off)
//   ts_file SID|PATH                  the service SID broadcasts the MPEG-TS
//                                     file PATH (host path), looped
//   ts_stall 1|0                      the TS ring stops (resumes) filling
//   ts_garbage N                      N bytes of noise enter the TS ring
//
// A LABEL is UTF-8 text (Korean too); its record carries it in the chip's
// code page (949), cut to 31 bytes on a whole character.
//
// A television or radio service (type 0 or 1) that is tuned fills the TS
// ring of 56 units with its transport stream at the stream's own pace on
// the platform clock: the scenario's file, looped at the service's RATE, or
// the service's own stream, made while it plays (sim_ts_live.h: its label,
// the terminal time and a moving bar). A radio service is one whose RATE is
// below 256.
// The same statements change the tuner while it runs (Command), also from
// the control file "<device root>/run/tuner.ctl", read and deleted at each
// RF poll (posts and polls hold "tuner.ctl.lock", so none is lost). The
// reception and the stream's stall are the air's, not the driver's: the
// last "rf" (until an "rf_scenario") and a "ts_stall 1" (until a
// "ts_stall 0") taken from the control file are also kept in
// "<device root>/run/tuner.rf", and a tuner installed afresh (a player
// started again) takes them up after its scenario.
//
// The device's tuner (LoadDeviceScenario) plays its scenario once per boot
// on the terminal's clock: the times of "rf_at" and "tpeg_at" count from
// the first load of the boot, and a tuner made again in the same boot (the
// player reloading its driver after a chip error, or started again) goes
// on where the scenario is; the scenario's refused tunes and its traffic
// units are not done again, unless "tpeg_repeat" makes the traffic units
// go round (run/tuner.played, removed by the boot, keeps the progress).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>
#include <pl_platform.h>

#include "shared/nx3420_ioctl.h"
#include "sim_ts_live.h"
#include "sim_tuner_played.h"

class SimTuner {
 public:
  SimTuner();
  ~SimTuner();

  // Replaces the whole scenario. Returns false (and keeps nothing of the
  // bad line) on the first statement it does not understand.
  bool LoadScenario(const std::string& text, std::string* error = nullptr);
  bool LoadScenarioFile(const std::string& hostPath, std::string* error = nullptr);
  // The device's scenario ("<device root>/config/tuner.scenario", else the
  // default one), played on the boot's clock (see the top), with the
  // reception and stall the control file left.
  bool LoadDeviceScenario(std::string* error = nullptr);
  // One statement, as in the scenario.
  bool Command(const std::string& line, std::string* error = nullptr);
  // Applies the reception and stall kept in run/tuner.rf (see the top), if any.
  void ResumeKeptReception();

  // Direct controls for tests and tools.
  void SetRf(uint32_t snr, int32_t signal, uint32_t videoErrors, uint32_t cer);
  void SetCommError(bool on);
  void FailTunes(int count);
  void QueueTpegUnit(const std::vector<uint8_t>& unit);
  // Bytes written into the TS ring since the last tune or reset (tests).
  uint64_t tsBytesWritten();
  static std::vector<uint8_t> MakeTpegUnit(int32_t type, const std::vector<uint8_t>& payload);

  // What the player did, for tests.
  struct Counters {
    int opens = 0;
    int scans = 0;
    int scanControls = 0;
    int setChannels = 0;
    int streamOpens = 0;
    int unitsDelivered = 0;
    int rfReads = 0;
  };
  Counters counters();
  int lastTunedSid();
  size_t pendingTpegUnits();

  // The stream driver's calls (the registered driver hands them on).
  void* Open(DWORD access, DWORD share);
  void Close(void* ctx);
  BOOL IoControl(void* ctx, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned);

 private:
  struct Ensemble {
    int32_t frequency;
    std::string label;
    std::vector<ServiceRecord> services;
  };
  struct RfPoint {
    uint64_t atMs;
    NxRfInfo rf;
    bool live;  // given after the scenario's load ("rf_scenario" forgets it)
  };
  struct Stream {
    bool open = false;
    HANDLE event = nullptr;
    HANDLE mapping = nullptr;
    uint8_t* view = nullptr;
    int32_t unitSize = 0;
    bool filled[NX_STREAM_UNITS] = {};
    int next = 0;    // next unit to hand out
    int write = 0;   // next unit to fill
    int inUse = -1;  // unit the reader holds
  };

  bool ApplyLocked(const std::string& line, std::string* error);
  NxRfInfo CurrentRfLocked();
  void PollControlFile();
  void DeliverLocked();
  void CloseStreamLocked(int type);
  BOOL Fail(DWORD error);

  std::mutex mu_;
  int32_t tuners_ = 1;
  std::vector<Ensemble> ensembles_;
  std::vector<RfPoint> rf_;
  uint64_t loadedAt_ = 0;
  bool loading_ = false;  // LoadScenario is applying the scenario's statements
  bool commError_ = false;
  int tuneFailures_ = 0;
  std::vector<int32_t> scanFailures_;
  struct TimedUnit {
    uint64_t atMs;  // not delivered before this time after the load
    std::vector<uint8_t> unit;
  };
  std::deque<TimedUnit> tpeg_;
  // The scenario's units, broadcast again while tpeg_repeat is set, and
  // since when (terminal ms after the load) the queue has been empty.
  std::vector<std::vector<uint8_t>> tpegCarousel_;
  uint64_t tpegRepeatMs_ = 0, tpegEmptySince_ = 0;
  bool tpegEmpty_ = false;
  void RepeatCarouselLocked(uint64_t now);
  Stream streams_[NX_STREAM_SLOTS];
  // The TS ring: byte positions counted from the last reset; the unit
  // indexes are derived from them.
  void TuneTsLocked(const ServiceRecord& s);
  void StopTsLocked();
  void DropBrokenLiveLocked();
  void FillTsLocked();
  void AppendCaptureLocked(const uint8_t* data, size_t n);
  void PutTsLocked(const uint8_t* data, size_t n);
  std::vector<uint8_t> tsRing_;
  uint64_t tsHead_ = 0, tsTail_ = 0;
  // The tuned service's stream: a file of the user's, or made live.
  std::shared_ptr<const SimTsClip> tsFile_;
  size_t tsFilePos_ = 0;
  std::unique_ptr<SimTsLive> tsLive_;
  std::vector<uint8_t> tsMade_;  // the live stream's bytes of one fill
  uint64_t tsStartMs_ = 0, tsProduced_ = 0;
  bool tsStall_ = false;
  bool tsReaderSeen_ = false;                                  // a demultiplexer read the ring since the last reset
  std::map<int32_t, std::string> tsFiles_;                     // sid -> host path
  std::map<int32_t, std::shared_ptr<const SimTsClip>> clips_;  // files read on first tune
  std::wstring capturePath_;
  int lastSid_ = 0;
  int32_t tsFrequency_ = 0;  // the frequency of the last television or other tune
  Counters counters_;
  // The device's tuner: what its scenario did in this boot, and which of
  // the pending tune failures and traffic units are still the scenario's.
  bool followsBoot_ = false;
  SimTunerPlayed played_;
  bool scenarioTuneFails_ = false;
  size_t scenarioUnits_ = 0;
  void FollowBootLocked();
};

// Registers a driver factory for the dll path the player registers
// ("\windows\dmb_nx3420.dll"): RegisterDevice(L"NXI", 1, ...) then makes
// "NXI1:" a driver that hands its calls to tuner. The tuner is not owned
// and must outlive the registrations made while it was installed. Null:
// RegisterDevice fails from then on.
void sim_tuner_install(SimTuner* tuner);
// Appends statements to the control file of the device root's tuner (for
// the control tool; the tuner applies them at its next RF poll).
bool sim_tuner_post_control(const std::string& statements);

// The air as the control file left it, for the control tool's status: the
// reception statement in force ("rf SNR|SIGNAL|VIDEO_ERRORS|CER"; "" when
// the scenario's), whether the stream stalls, and whether some of it waits
// in the control file for a tuner to take it (no player polls one).
struct SimTunerAir {
  std::string rf;
  bool stalled = false;
  bool pending = false;
};
SimTunerAir sim_tuner_air();

// For the emulated terminal: a process-wide tuner loaded from
// "<device root>/config/tuner.scenario" (an empty tuner when missing),
// installed as above. Returns it.
SimTuner* sim_tuner_install_default();
