// The channel database of the tuner library: the ensemble records found by
// scanning, the TPEG source service, the sorted channel list the player
// shows, the region frequency table and the TPEG provider table, and the
// binary channel file's layout. Process-wide state, not locked: the player
// reads it between scans and after notifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nxlib_types.h"

#define NX_REGION_COUNT 9

// Settings of the settings file (section "main").
struct NxSettings {
  int32_t region;          // "rf_region", 0..8
  int32_t volume;          // "last_volume", 0..1000
  int32_t lastSid;         // "last_channel_sid", 0 = none
  int32_t tpegProvider;    // "tpeg_provider"
  int32_t useCapture;      // "use_capture"
  int32_t tpegTimeout;     // "tpeg_timeout"
  int32_t dualSwapDevice;  // "dual_swap_device"
  int32_t testDevice;      // "test_device"
};

struct NxChannelDb {
  EnsembleRecord ensembles[NX_ENSEMBLE_RECORDS];
  ChannelEntry channels[NX_MAX_CHANNELS];
  int32_t channelCount;
  int32_t ensembleCount;
  int32_t region;
  int32_t tpegFrequency;  // kHz, 0 = no TPEG source
  ServiceRecord tpegService;
  int32_t currentChannel;   // row, -1 = none
  int32_t currentEnsemble;  // record index, -1 = none
  NxSettings settings;
};

extern NxChannelDb g_nxdb;

// Region frequencies (kHz), a row ends at its first 0.
extern const int32_t RegionFrequencyTable[NX_REGION_COUNT][64];

struct TpegProvider {
  int32_t code;
  int32_t kind;
  uint32_t sid;
  int32_t nameLength;
  char name[16];
};
// Ended by a row with code -1.
extern const TpegProvider TpegProviderTable[];

// Setting defaults; clears the TPEG source and the region.
void nxlib_SetDefaultSettings();
// Stores the region (0..8) and resets the database to its frequencies.
// Returns 0 for a region outside 0..8. The channel file name is set by the
// file layer (nxlib_SetRegion in nxlib_settings).
int nxlib_SelectRegion(int32_t region);
int nxlib_CountRegionFrequencies();
// Clears list and ensembles, then copies the region's frequencies.
void nxlib_ResetChannelDb();
// Clears the ensemble records and the current indexes, not the list.
void nxlib_ClearEnsembles();
// Builds the channel list from the valid ensembles, rewrites data
// services by the provider lookup, chooses the TPEG source and sorts.
int nxlib_BuildChannelList();
void nxlib_SortChannelList();
int nxlib_FindTpegProvider(int32_t app, int32_t sid, const char* upperLabel);
bool nxlib_IsValidEnsemble(const EnsembleRecord& e);

int nxlib_GetChannelCount();
const ChannelEntry* nxlib_GetChannelAt(int row);
// The row's ensemble frequency and its service record inside the database.
int nxlib_GetChannelEntry(int row, int32_t* frequency, ServiceRecord** service);
// Stream type 0..3 of the row, 9 for a bad row.
int nxlib_GetChannelType(int row);
// Row whose service id is the saved last channel, or -1.
int nxlib_FindLastChannel();

// Puts a saved ensemble record back at index, only when that record is
// empty or holds the same frequency (a scan may have put another ensemble
// there since). Returns 1 when restored.
int nxlib_RestoreEnsemble(int index, const EnsembleRecord& saved);

// ---- channel file ----
#define NX_CHANNEL_FILE_HEADER 180
#define NX_CHANNEL_FILE_MAGIC 0x010D03DE
// Largest byte count the writer produces: 64 ensembles of 128 services.
#define NX_CHANNEL_FILE_MAX_COUNT (144 + NX_MAX_ENSEMBLES * (48 + 64 * NX_MAX_SERVICES))

// The file image of the valid ensembles among the first 64 records.
std::vector<uint8_t> nxlib_EncodeChannelFile();
// Reads a file image into the ensemble records (after clearing them) and
// rebuilds the list. Returns the bytes accepted (0 when rejected).
int nxlib_DecodeChannelFile(const uint8_t* data, size_t size);
