// TPEG message handling: the collectors that join fragments of one message
// type into one record, the type-33 table converter, and the choice of what
// each unit of the traffic stream becomes. Pure: records leave through a
// sink; every length in a unit is checked against the unit and the buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// dwData of the TPEG_DATA records sent to the navigation window.
#define TPEG_DATA_T1 0x44501004u
#define TPEG_DATA_T2 0x44501095u
#define TPEG_DATA_T3 0x44501096u
#define TPEG_DATA_T4 0x44501097u
#define TPEG_DATA_T2X 0x4450100Bu
#define TPEG_DATA_T41 0x4450100Du
#define TPEG_DATA_T11 0x44501001u
#define TPEG_DATA_T31 0x4450100Cu
#define TPEG_DATA_T32 0x44501098u
#define TPEG_DATA_T33 0x4450100Eu

#define TPEG_BUFFER_SIZE 204800
#define TPEG_UNIT_HEADER 16
#define TPEG_COLLECTORS 9

// Sends one record; returns false when it could not be delivered.
using TpegSink = std::function<bool(uint32_t dwData, const uint8_t* data, uint32_t length)>;

struct TpegCollector {
  uint8_t* buffer;
  int32_t length;
  int32_t items;
};

// The ten 204800-byte buffers of one receive loop.
class TpegCollectors {
 public:
  TpegCollectors();
  ~TpegCollectors();
  TpegCollectors(const TpegCollectors&) = delete;
  TpegCollectors& operator=(const TpegCollectors&) = delete;

  // Handles one unit of unitLength bytes (header and payload). Returns the
  // number of records sent.
  int HandleUnit(const uint8_t* unit, uint32_t unitLength, const TpegSink& send);
  // Adds one collected-type payload; sends when the threshold is passed.
  int ReassembleAndSend(int type, const uint8_t* payload, uint32_t length, const TpegSink& send);
  // Converts a type-33 payload into its table and sends it (0 or 1 sent).
  int ConvertType33(const uint8_t* payload, uint32_t length, const TpegSink& send);

  const TpegCollector* Collector(int type) const;

 private:
  TpegCollector* Find(int type, int* header, int* threshold, uint32_t* dwData);
  int Flush(TpegCollector* c, uint32_t dwData, const TpegSink& send);
  TpegCollector collectors_[TPEG_COLLECTORS];
  std::unique_ptr<uint8_t[]> table_;
  std::unique_ptr<uint8_t[]> storage_;
};
