// The transport stream a simulated T-DMB service broadcasts, made as it
// plays: each picture (sim_ts_picture.h: label, terminal time, moving bar)
// is drawn and encoded when it falls due, with libavcodec (MPEG-2 video,
// MP2 sound; radio services sound only) and muxed by libavformat into
// MPEG-TS packets in memory. A stream starts with its tables and a key
// picture; tables and key pictures repeat a few times a second, so a reader
// that starts over finds its way in quickly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SimTsLive {
 public:
  // label: the service's label as its record carries it (the chip's code
  // page); radio: sound only. ok() is false (error() says why) when the
  // encoders are missing.
  SimTsLive(const std::string& label, bool radio);
  ~SimTsLive();
  SimTsLive(const SimTsLive&) = delete;
  SimTsLive& operator=(const SimTsLive&) = delete;

  bool ok() const;
  const std::string& error() const;

  // Encodes every picture and sound frame due by mediaMs (milliseconds of
  // stream since its start) and appends their whole transport packets to
  // out. timeOfDayAtZeroMs: the terminal's local time of day at the
  // stream's start, which each picture shows advanced by its own due time.
  // Frames due more than two seconds before mediaMs are left out (nobody
  // read the stream meanwhile).
  void ProduceUntil(uint64_t mediaMs, int64_t timeOfDayAtZeroMs, std::vector<uint8_t>* out);
  // Leaves out every frame due before mediaMs (the stream goes on from
  // there, as after a stalled broadcast).
  void SkipTo(uint64_t mediaMs);
  // Ends the stream: what the encoders still hold.
  void Finish(std::vector<uint8_t>* out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A finished stream of whole seconds, as a file of the user's would hold it.
struct SimTsClip {
  std::vector<uint8_t> bytes;  // whole 188-byte transport packets
  int bytesPerSecond = 0;      // the pace at which it plays in real time
};

// `seconds` of the stream of the service named label, the time drawn
// counting from 00:00:00. Empty bytes (and one line in *error) when the
// encoders are missing.
SimTsClip sim_ts_make_clip(const std::string& label, bool radio, int seconds, std::string* error = nullptr);
