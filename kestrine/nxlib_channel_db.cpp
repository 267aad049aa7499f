/*
 * Turns scanned or loaded ensemble records into the sorted rows the player shows, and packs those
 * records into a byte image and back. Ensemble records are the source; rows refer to them by
 * index, so after a change to the records nxlib_BuildChannelList has to run before the rows agree
 * again. That build also rewrites data services in place and picks the TPEG source. Selecting a
 * region empties the list and seeds records with bare frequencies, while decoding an image
 * replaces the records and rebuilds the list itself. All of it works on g_nxdb without a lock.
 */
#include "nxlib_channel_db.h"

#include <cctype>
#include <cstring>

#include "nxlib_trace.h"

// Starts zeroed, yet 0 is a real row and record index; nxlib_ClearEnsembles must run before the
// current indexes read as none (-1).
NxChannelDb g_nxdb;

const int32_t RegionFrequencyTable[NX_REGION_COUNT][64] = {
    {175280, 177008, 178736, 181280, 183008, 184736, 187280, 189008, 190736, 193280, 195008,
     196736, 199280, 201008, 202736, 205280, 207008, 208736, 211280, 213008, 214736},
    {181280, 183008, 184736, 205280, 207008, 208736},
    {211280, 213008, 214736},
    {199280, 201008, 202736},
    {205280, 207008, 208736},
    {175280, 181280, 183008, 184736, 205280, 207008},
    {175280, 177008, 178736, 187280, 189008},
    {177008, 187280, 205280, 207008, 208736},
    {181280, 183008, 184736, 211280, 213008, 214736},
};

// Row order matters, since each lookup pass returns its first match. Codes 16 and 0 share their
// low four bits, which makes them two variants of one provider setting; bit 0x10 marks the
// preferred one.
const TpegProvider TpegProviderTable[] = {
    {16, 4, 0xF1E00448u, 8, "KBS TPEG"}, {0, 4, 0xF1E00445u, 7, "KBS-TTI"}, {1, 2, 0xF1E00421u, 8, "MBC TPEG"},
    {2, 3, 0xF1E00433u, 5, "ROADI"},     {3, 1, 0xF1E00404u, 6, "4DRIVE"},  {-1, 0, 0, 0, ""},
};

void nxlib_SetDefaultSettings() {
  NxSettings& s = g_nxdb.settings;
  s.region = 0;
  s.volume = 500;
  s.lastSid = 0;
  s.tpegProvider = 1;
  s.useCapture = 0;
  s.tpegTimeout = 360000;
  s.dualSwapDevice = 0;
  s.testDevice = 0;
  g_nxdb.tpegFrequency = 0;
  memset(&g_nxdb.tpegService, 0, sizeof(g_nxdb.tpegService));
  g_nxdb.region = 0;
}

// Leaves settings.region alone. The region is stored before the reset because the reset reads it
// to find the table row.
int nxlib_SelectRegion(int32_t region) {
  if (region < 0 || region >= NX_REGION_COUNT) return 0;
  g_nxdb.region = region;
  nxlib_ResetChannelDb();
  return 1;
}

int nxlib_CountRegionFrequencies() {
  int r = g_nxdb.region;
  if (r < 0 || r >= NX_REGION_COUNT) return 0;
  int n = 0;
  while (n < 64 && RegionFrequencyTable[r][n] != 0) n++;
  return n;
}

void nxlib_ClearEnsembles() {
  memset(g_nxdb.ensembles, 0, sizeof(g_nxdb.ensembles));
  g_nxdb.currentChannel = -1;
  g_nxdb.currentEnsemble = -1;
}

// Clearing comes before the copy, since it zeroes whole records. The seeded records have no
// services, so they stay invalid and yield no rows until they are filled.
void nxlib_ResetChannelDb() {
  g_nxdb.channelCount = 0;
  memset(g_nxdb.channels, 0, sizeof(g_nxdb.channels));
  nxlib_ClearEnsembles();
  int n = nxlib_CountRegionFrequencies();
  for (int i = 0; i < n; i++) g_nxdb.ensembles[i].frequency = RegionFrequencyTable[g_nxdb.region][i];
  g_nxdb.ensembleCount = n;
}

bool nxlib_IsValidEnsemble(const EnsembleRecord& e) {
  return e.frequency != 0 && e.label[0] != '0' && e.serviceCount > 0 && e.services[0].label[0] != '0';
}

// Tries the exact service id, then the app and id bits, then the name, so a weaker hint never
// overrides an id match. For example, an unlisted id ending in 0x4A with app 0x01000000 has bit
// 0x40 set and gets code 16, the first row of kind 4. The name search is case-sensitive, so the
// label must already be upper case and zero-terminated.
int nxlib_FindTpegProvider(int32_t app, int32_t sid, const char* upperLabel) {
  for (const TpegProvider* p = TpegProviderTable; p->code != -1; p++)
    if (p->sid == (uint32_t)sid) return p->code;
  if (((uint32_t)app & 0xFF000000u) != 0 && (sid & 0x40) != 0) {
    for (const TpegProvider* p = TpegProviderTable; p->code != -1; p++)
      if (p->kind == 4) return p->code;
  }
  if (upperLabel) {
    for (const TpegProvider* p = TpegProviderTable; p->code != -1; p++)
      if (p->nameLength > 0 && strstr(upperLabel, p->name) != nullptr) return p->code;
  }
  return -1;
}

// Type outweighs signal, and signal outweighs typical rates. A DMB video service with rfScore 150
// and rate 544 gets 200000 + 1150 + 544 = 201694; at rfScore 200 it gets 230544. With rfScore 0
// the type is ignored and the rate alone counts.
static int32_t SortScore(int type, int radio, int32_t rfScore, int32_t rate) {
  if (rfScore == 0) return rate;
  int32_t base = 0;
  if (type == NX_TYPE_DMB)
    base = radio ? 100000 : 200000;
  else if (type == NX_TYPE_DAB)
    base = 100000;
  if (rfScore >= 200)
    base += 30000;
  else if (rfScore > 0)
    base += rfScore + 1000;
  return base + rate;
}

// Rows are renumbered by the final sort, so a row number kept from before a build may name another
// service afterwards. If no service matches the provider setting, the earlier TPEG source stays.
int nxlib_BuildChannelList() {
  NxChannelDb& db = g_nxdb;
  memset(db.channels, 0, sizeof(db.channels));
  db.channelCount = 0;
  const int provider = db.settings.tpegProvider;
  for (int e = 0; e < NX_ENSEMBLE_RECORDS; e++) {
    EnsembleRecord& ens = db.ensembles[e];
    if (!nxlib_IsValidEnsemble(ens)) continue;
    const ServiceRecord* preferred = nullptr;
    const ServiceRecord* plain = nullptr;
    int n = ens.serviceCount > NX_MAX_SERVICES ? NX_MAX_SERVICES : ens.serviceCount;
    for (int s = 0; s < n && db.channelCount < NX_MAX_CHANNELS; s++) {
      ServiceRecord& svc = ens.services[s];
      ChannelEntry& row = db.channels[db.channelCount];
      row.position = db.channelCount;
      row.frequency = ens.frequency;
      row.ensembleIndex = e;
      row.serviceIndex = s;
      row.type = (uint8_t)svc.type;
      // The rate is the upper half of ch; the unsigned cast keeps a set top bit from being spread
      // by the shift.
      row.rate = (int32_t)((uint32_t)svc.ch >> 16);
      memcpy(row.label, svc.label, 20);
      row.rfScore = ens.rfScore;
      row.tpegProvider = 0;
      char upper[21];
      for (int i = 0; i < 20; i++) upper[i] = (char)toupper((unsigned char)svc.label[i]);
      upper[20] = 0;
      if (svc.type == NX_TYPE_DMB) {
        row.radio = ((svc.app & 0xFF) == 2 || strstr(upper, "RADIO") || strstr(upper, "MUSIC") ||
                     (row.rate > 0 && row.rate < 200))
                        ? 1
                        : 0;
      } else if (svc.type == NX_TYPE_DATA || svc.type == NX_TYPE_TPEG) {
        int code = nxlib_FindTpegProvider(svc.app, svc.sid, upper);
        if (code < 0) {
          svc.app = 0;
          svc.type = NX_TYPE_DATA;
          row.type = NX_TYPE_DATA;
        } else {
          // Changes the ensemble record itself, so an encoded image carries the new values. Code
          // 16 gives app 0x01100000.
          svc.app = (int32_t)((((uint32_t)code & 0xFF) | 0x100) << 16);
          svc.type = NX_TYPE_TPEG;
          row.type = NX_TYPE_TPEG;
          row.tpegProvider = code;
          if ((code & 0xF) == (provider & 0xF)) {
            if (code & 0x10)
              preferred = &svc;
            else
              plain = &svc;
          }
        }
      }
      row.sortScore = SortScore(row.type, row.radio, row.rfScore, row.rate);
      row.valid = 1;
      db.channelCount++;
    }
    // With setting 16, code 16 wins over code 0 within one ensemble, and code 0 serves if 16 is
    // absent; with setting 0 only code 0 is taken. A match in a later ensemble replaces an earlier
    // one.
    const ServiceRecord* chosen = ((provider & 0x10) && preferred) ? preferred : plain;
    if (chosen) {
      db.tpegFrequency = ens.frequency;
      db.tpegService = *chosen;
    }
  }
  nxlib_SortChannelList();
  return 1;
}

// A selection sort, highest score first. Equal scores may change order: A=5, B=5, C=9 becomes C,
// B, A.
void nxlib_SortChannelList() {
  NxChannelDb& db = g_nxdb;
  for (int i = 0; i < db.channelCount; i++) {
    int best = i;
    for (int j = i + 1; j < db.channelCount; j++)
      if (db.channels[j].sortScore > db.channels[best].sortScore) best = j;
    if (best != i) {
      ChannelEntry t = db.channels[i];
      db.channels[i] = db.channels[best];
      db.channels[best] = t;
    }
    db.channels[i].position = i;
  }
}

int nxlib_GetChannelCount() { return g_nxdb.channelCount; }

const ChannelEntry* nxlib_GetChannelAt(int row) {
  if (row < 0 || row >= g_nxdb.channelCount) return nullptr;
  return &g_nxdb.channels[row];
}

int nxlib_GetChannelEntry(int row, int32_t* frequency, ServiceRecord** service) {
  if (row < 0 || row >= g_nxdb.channelCount) return 0;
  const ChannelEntry& c = g_nxdb.channels[row];
  if (!c.valid || c.ensembleIndex < 0 || c.ensembleIndex >= NX_ENSEMBLE_RECORDS) return 0;
  EnsembleRecord& e = g_nxdb.ensembles[c.ensembleIndex];
  // Checked again because nxlib_ClearEnsembles empties the records but leaves the rows in place.
  if (!nxlib_IsValidEnsemble(e) || c.serviceIndex < 0 || c.serviceIndex >= e.serviceCount ||
      c.serviceIndex >= NX_MAX_SERVICES)
    return 0;
  if (frequency) *frequency = e.frequency;
  if (service) *service = &e.services[c.serviceIndex];
  return 1;
}

int nxlib_GetChannelType(int row) {
  if (row < 0 || row >= g_nxdb.channelCount) {
    nxlib_Trace("nxlib_GetChannelType : index[%d/%d]", row, g_nxdb.channelCount);
    return 9;
  }
  const ChannelEntry& c = g_nxdb.channels[row];
  if (!c.valid) {
    nxlib_Trace("nxlib_GetChannelType : valid[%d]", c.valid);
    return 9;
  }
  if (c.ensembleIndex < 0 || c.ensembleIndex >= NX_ENSEMBLE_RECORDS ||
      !nxlib_IsValidEnsemble(g_nxdb.ensembles[c.ensembleIndex])) {
    nxlib_Trace("nxlib_GetChannelType : ensemble[%d]", c.ensembleIndex);
    return 9;
  }
  return c.type <= 3 ? c.type : 9;
}

int nxlib_FindLastChannel() {
  int32_t sid = g_nxdb.settings.lastSid;
  if (sid == 0) return -1;
  for (int row = 0; row < g_nxdb.channelCount; row++) {
    ServiceRecord* svc = nullptr;
    if (nxlib_GetChannelEntry(row, nullptr, &svc) && svc->sid == sid) return row;
  }
  return -1;
}

// Neither the list nor ensembleCount is updated here; the restored services show up as rows only
// after a rebuild.
int nxlib_RestoreEnsemble(int index, const EnsembleRecord& saved) {
  if (index < 0 || index >= NX_MAX_ENSEMBLES || !nxlib_IsValidEnsemble(saved)) return 0;
  EnsembleRecord& cur = g_nxdb.ensembles[index];
  if (cur.frequency != 0 && cur.frequency != saved.frequency) {
    nxlib_Trace("NxLib> restore ensemble: record %d holds %d kHz, not %d", index, cur.frequency, saved.frequency);
    return 0;
  }
  cur = saved;
  return 1;
}

// ---- channel file ----

namespace {
const char kHeaderText[32] = "DMB Channel data file.\r\n";

void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
  size_t at = out.size();
  out.resize(at + n);
  memcpy(out.data() + at, p, n);
}
void PutInt(std::vector<uint8_t>& out, int32_t v) { PutBytes(out, &v, 4); }
int32_t GetInt(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
}  // namespace

// The fixed part is 180 bytes, and each ensemble adds 48 plus 64 per service. Invalid records are
// skipped, so decoding may place an ensemble at a lower index.
std::vector<uint8_t> nxlib_EncodeChannelFile() {
  std::vector<uint8_t> out;
  PutBytes(out, kHeaderText, 32);
  PutInt(out, 0);
  PutInt(out, NX_CHANNEL_FILE_MAGIC);
  PutInt(out, g_nxdb.tpegFrequency);
  PutBytes(out, &g_nxdb.tpegService, sizeof(ServiceRecord));
  PutBytes(out, &g_nxdb.tpegService, sizeof(ServiceRecord));
  PutInt(out, 64);
  PutInt(out, 64);
  for (int e = 0; e < NX_MAX_ENSEMBLES; e++) {
    const EnsembleRecord& ens = g_nxdb.ensembles[e];
    if (!nxlib_IsValidEnsemble(ens)) continue;
    int n = ens.serviceCount > NX_MAX_SERVICES ? NX_MAX_SERVICES : ens.serviceCount;
    PutInt(out, ens.frequency);
    PutInt(out, n);
    PutInt(out, ens.rfScore);
    PutInt(out, 0);
    PutBytes(out, ens.label, 32);
    PutBytes(out, ens.services, (size_t)n * sizeof(ServiceRecord));
  }
  // The count leaves out the text and itself: one ensemble with two services makes 356 bytes and a
  // count of 320. With no ensembles it is 144, which the decoder refuses.
  int32_t count = (int32_t)(out.size() - 36);
  memcpy(&out[32], &count, 4);
  return out;
}

// The old records are gone even when the image is refused. The stored TPEG source is not read
// back; the rebuild chooses it from the services.
int nxlib_DecodeChannelFile(const uint8_t* data, size_t size) {
  nxlib_ClearEnsembles();
  g_nxdb.tpegFrequency = 0;
  memset(&g_nxdb.tpegService, 0, sizeof(g_nxdb.tpegService));
  int32_t total = 0;
  do {
    if (size < 40) break;
    int32_t count = GetInt(data + 32);
    if (count > NX_CHANNEL_FILE_MAX_COUNT || count <= 144) {
      nxlib_Trace("NxLib> channel file: byte count %d refused", count);
      break;
    }
    // Only the upper half of the magic is compared, so images differing in the lower half are
    // accepted.
    if (((uint32_t)GetInt(data + 36) >> 16) != 0x010D) break;
    if (size < NX_CHANNEL_FILE_HEADER) break;
    if (GetInt(data + 172) != 64) break;
    int32_t ensembles = GetInt(data + 176);
    if (ensembles < 1 || ensembles > 64) break;
    // Data actually present after offset 36 bounds the reading too.
    size_t limit = size - 36 < (size_t)count ? size - 36 : (size_t)count;
    total = 144;
    size_t pos = NX_CHANNEL_FILE_HEADER;
    for (int e = 0; e < ensembles; e++) {
      // total counts from offset 36 and pos from 0, so pos stays total + 36. This check covers the
      // entry's fixed 48 bytes before its service count is read; entries already taken are kept
      // when a later one stops the loop.
      if ((size_t)total + 48 > limit) break;
      int32_t n = GetInt(data + pos + 4);
      if (n < 0 || n > NX_MAX_SERVICES) {
        nxlib_Trace("NxLib> channel file: entry %d has %d services", e, n);
        break;
      }
      size_t entry = 48 + 64 * (size_t)n;
      if ((size_t)total + entry > limit) break;
      EnsembleRecord& rec = g_nxdb.ensembles[e];
      rec.frequency = GetInt(data + pos);
      rec.serviceCount = n;
      rec.rfScore = GetInt(data + pos + 8);
      rec.driverWord = 0;
      memcpy(rec.label, data + pos + 16, 32);
      memcpy(rec.services, data + pos + 48, 64 * (size_t)n);
      pos += entry;
      total += (int32_t)entry;
      g_nxdb.ensembleCount = e + 1;
    }
  } while (false);
  if (total == 0) g_nxdb.ensembleCount = 0;
  // Runs after a refusal too, which empties the list to match the cleared records.
  nxlib_BuildChannelList();
  return total;
}
