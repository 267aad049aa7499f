/*
 * Drives the channel table in g_nxdb from hand-made ensembles and checks what the library derives
 * from it: the sorted channel list, the TPEG source and the channel file. A test writes ensemble
 * records straight into the table, then calls nxlib_BuildChannelList or the file encoder, since
 * writing a record does not refresh the list. The fixture zeroes the shared table and selects
 * region 1 before a test starts, so nothing carries over between tests. Records have to be written
 * after a region is selected, because the selection refills the table with that region's
 * frequencies.
 */
#include "nxlib_channel_db.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The rate goes into the upper 16 bits of ch, so the default 544 is stored as 0x02200000 and the
// lower half stays 0.
ServiceRecord Svc(const char* label, int type, int sid, int rate = 544, int app = 0) {
  ServiceRecord s{};
  strncpy(s.label, label, sizeof(s.label) - 1);  // s is zeroed: the label stays terminated
  s.type = type;
  s.sid = sid;
  s.ch = rate << 16;
  s.app = app;
  return s;
}

// Replaces the whole slot, including any services it held. ensembleCount and the channel list stay
// as they were, so a test that looks at rows must build the list afterwards.
void SetEnsemble(int index, int freq, const char* label, std::initializer_list<ServiceRecord> services, int rf = 0) {
  EnsembleRecord& e = g_nxdb.ensembles[index];
  memset(&e, 0, sizeof(e));
  e.frequency = freq;
  strncpy(e.label, label, sizeof(e.label));
  e.rfScore = rf;
  for (const ServiceRecord& s : services) e.services[e.serviceCount++] = s;
}

class ChannelDb : public ::testing::Test {
 protected:
  // Zeroing has to come first: done after nxlib_SelectRegion it would wipe the six frequencies of
  // region 1 again.
  void SetUp() override {
    memset(&g_nxdb, 0, sizeof(g_nxdb));
    nxlib_SetDefaultSettings();
    nxlib_SelectRegion(1);
  }
  // Returns the first match, so labels must be unique within a test that uses it; nullptr means
  // that no row has the label.
  const ChannelEntry* RowLabelled(const char* label) {
    for (int i = 0; i < nxlib_GetChannelCount(); i++)
      if (strcmp(nxlib_GetChannelAt(i)->label, label) == 0) return nxlib_GetChannelAt(i);
    return nullptr;
  }
};

TEST_F(ChannelDb, RegionTablesFillTheFrequencies) {
  // Indexed by region number. Region 0, with 21 frequencies, comes first on purpose for the check
  // of the slot after the last one.
  const int counts[NX_REGION_COUNT] = {21, 6, 3, 3, 3, 6, 5, 5, 6};
  for (int r = 0; r < NX_REGION_COUNT; r++) {
    ASSERT_EQ(nxlib_SelectRegion(r), 1);
    EXPECT_EQ(nxlib_CountRegionFrequencies(), counts[r]) << r;
    EXPECT_EQ(g_nxdb.ensembleCount, counts[r]);
    // A shorter region must not keep the tail of a longer one: after region 0 filled 21 slots,
    // region 1 fills 6, and slot 6 has to read 0.
    EXPECT_EQ(g_nxdb.ensembles[counts[r]].frequency, 0);
  }
  nxlib_SelectRegion(2);
  EXPECT_EQ(g_nxdb.ensembles[0].frequency, 211280);
  EXPECT_EQ(g_nxdb.ensembles[2].frequency, 214736);
  EXPECT_EQ(nxlib_SelectRegion(9), 0);
  EXPECT_EQ(nxlib_SelectRegion(-1), 0);
  // The two refused numbers, 9 and -1, lie just outside 0..8 and must leave the earlier selection
  // in place.
  EXPECT_EQ(g_nxdb.region, 2);
}

TEST_F(ChannelDb, RadioRule) {
  // Three things make a row radio here: its name, a low rate or the application word 0x302. A rate
  // of 192 counts as low and 200 does not, while a rate of 0 is not taken as low.
  struct {
    const char* label;
    int rate;
    int app;
    int radio;
  } cases[] = {
      {"KBS1 TV", 544, 0, 0},        {"Classic Music", 544, 0, 1}, {"my radio", 544, 0, 1}, {"YTN", 192, 0, 1},
      {"Audio only", 544, 0x302, 1}, {"Zero rate", 0, 0, 0},       {"Rate 200", 200, 0, 0},
  };
  SetEnsemble(0, 181280, "E1", {});
  for (auto& c : cases)
    g_nxdb.ensembles[0].services[g_nxdb.ensembles[0].serviceCount++] = Svc(c.label, 0, 1, c.rate, c.app);
  nxlib_BuildChannelList();
  ASSERT_EQ(nxlib_GetChannelCount(), 7);
  for (auto& c : cases) {
    const ChannelEntry* row = RowLabelled(c.label);
    ASSERT_NE(row, nullptr) << c.label;
    EXPECT_EQ(row->radio, c.radio) << c.label;
  }
}

TEST_F(ChannelDb, ProviderLookup) {
  EXPECT_EQ(nxlib_FindTpegProvider(0, (int32_t)0xF1E00421u, "X"), 1);  // by service id
  EXPECT_EQ(nxlib_FindTpegProvider(0x01000000, 0x40, "X"), 16);        // app upper bits and sid bit 6
  // Neither half is enough alone: this has the application bits without sid bit 6 (0x40), and the
  // next line has the bit without the application word.
  EXPECT_EQ(nxlib_FindTpegProvider(0x01000000, 0x00, "X"), -1);
  EXPECT_EQ(nxlib_FindTpegProvider(0, 0x40, "X"), -1);
  EXPECT_EQ(nxlib_FindTpegProvider(0, 5, "NEW ROADI INFO"), 2);  // name in the label
  EXPECT_EQ(nxlib_FindTpegProvider(0, 5, "4DRIVE"), 3);
  EXPECT_EQ(nxlib_FindTpegProvider(0, 5, "WEATHER"), -1);
}

TEST_F(ChannelDb, DataServicesAreRewrittenAndTheTpegSourceChosen) {
  // Building rewrites types and application words inside the table, so each call starts again from
  // SetUp. The provider is set after that, or the default settings would replace it.
  auto build = [&](int provider) {
    SetUp();
    g_nxdb.settings.tpegProvider = provider;
    SetEnsemble(0, 181280, "KBS",
                {Svc("KBS1", 0, 1), Svc("tti", 2, (int32_t)0xF1E00445u), Svc("kbs tpeg", 2, 0x1234),
                 Svc("weather", 2, 77, 0, 0x55)});
    nxlib_BuildChannelList();
  };
  build(16);
  EXPECT_EQ(g_nxdb.tpegFrequency, 181280);
  EXPECT_STREQ(g_nxdb.tpegService.label, "kbs tpeg");
  EXPECT_EQ(g_nxdb.tpegService.type, 3);
  // The rewritten word equals 0x01000000 plus the provider number in the next bits: 16 << 16 is
  // 0x00100000.
  EXPECT_EQ((uint32_t)g_nxdb.tpegService.app, 0x01100000u);
  const ChannelEntry* weather = RowLabelled("weather");
  ASSERT_NE(weather, nullptr);
  EXPECT_EQ(weather->type, 2);
  // No provider matches "weather", so its application word goes from 0x55 to 0 and its type stays
  // 2 instead of becoming 3.
  EXPECT_EQ(g_nxdb.ensembles[0].services[3].app, 0);
  EXPECT_EQ(RowLabelled("tti")->tpegProvider, 0);
  EXPECT_EQ(RowLabelled("tti")->type, 3);

  build(0);
  EXPECT_STREQ(g_nxdb.tpegService.label, "tti");
  build(1);  // no MBC provider here: no source
  EXPECT_EQ(g_nxdb.tpegFrequency, 0);
}

TEST_F(ChannelDb, SortByScoreHighestFirst) {
  SetEnsemble(0, 181280, "A", {Svc("data", 2, 9, 100), Svc("radio", 0, 2, 150), Svc("tv", 0, 3, 544)}, 250);
  SetEnsemble(1, 183008, "B", {Svc("tv weak", 0, 4, 544), Svc("dab", 1, 5, 128)}, 50);
  SetEnsemble(2, 184736, "C", {Svc("tv noscore", 0, 6, 700)}, 0);
  nxlib_BuildChannelList();
  ASSERT_EQ(nxlib_GetChannelCount(), 6);
  // The expected scores split into parts: tv is 200000 + 30000 + 544, radio is 100000 + 30000 +
  // 150, data is 30000 + 100. The rate is the last part, so it decides between rows that are
  // otherwise equal. With a reception score of 0 just the rate is left, which puts a 700 tv row
  // below data.
  const char* order[] = {"tv", "tv weak", "radio", "dab", "data", "tv noscore"};
  // Not in row order at the end: 700 belongs to "tv noscore" and 30100 to "data", the reverse of
  // order[].
  const int scores[] = {230544, 201594, 130150, 101178, 700, 30100};
  for (int i = 0; i < 6; i++) {
    EXPECT_STREQ(nxlib_GetChannelAt(i)->label, order[i]) << i;
    EXPECT_EQ(nxlib_GetChannelAt(i)->position, i);
  }
  EXPECT_EQ(RowLabelled("tv")->sortScore, scores[0]);
  EXPECT_EQ(RowLabelled("tv weak")->sortScore, scores[1]);
  EXPECT_EQ(RowLabelled("radio")->sortScore, scores[2]);
  EXPECT_EQ(RowLabelled("dab")->sortScore, scores[3]);
  EXPECT_EQ(RowLabelled("tv noscore")->sortScore, scores[4]);
  EXPECT_EQ(RowLabelled("data")->sortScore, scores[5]);
}

TEST_F(ChannelDb, InvalidEnsemblesAreNotListedAndTheListStopsAt129Rows) {
  // Each of the three ensembles has one defect: a label starting with '0', a service label
  // starting with '0', and a frequency of 0.
  SetEnsemble(0, 181280, "0empty", {Svc("x", 0, 1)});
  SetEnsemble(1, 183008, "B", {Svc("0x", 0, 1)});
  SetEnsemble(2, 0, "C", {Svc("x", 0, 1)});
  nxlib_BuildChannelList();
  EXPECT_EQ(nxlib_GetChannelCount(), 0);
  // Two ensembles of 100 services offer 200 rows, more than the list takes.
  for (int e = 0; e < 2; e++) {
    SetEnsemble(e, 181280 + e, "E", {});
    for (int s = 0; s < 100; s++) g_nxdb.ensembles[e].services[g_nxdb.ensembles[e].serviceCount++] = Svc("s", 0, s + 1);
  }
  nxlib_BuildChannelList();
  EXPECT_EQ(nxlib_GetChannelCount(), NX_MAX_CHANNELS);
}

TEST_F(ChannelDb, ChannelTypeAndEntryLookups) {
  SetEnsemble(0, 181280, "A", {Svc("tv", 0, 0x1111, 544), Svc("tpeg", 2, (int32_t)0xF1E00421u)});
  nxlib_BuildChannelList();
  EXPECT_EQ(nxlib_GetChannelType(0), 0);
  EXPECT_EQ(nxlib_GetChannelType(1), 3);
  EXPECT_EQ(nxlib_GetChannelType(2), 9);
  EXPECT_EQ(nxlib_GetChannelType(-1), 9);
  int32_t f = 0;
  ServiceRecord* svc = nullptr;
  ASSERT_EQ(nxlib_GetChannelEntry(0, &f, &svc), 1);
  EXPECT_EQ(f, 181280);
  // The entry points into the table itself, so a write through svc changes the ensemble record.
  EXPECT_EQ(svc, &g_nxdb.ensembles[0].services[0]);
  EXPECT_EQ(nxlib_GetChannelEntry(5, &f, &svc), 0);
  EXPECT_EQ(nxlib_FindLastChannel(), -1);
  g_nxdb.settings.lastSid = 0x1111;
  EXPECT_EQ(nxlib_FindLastChannel(), 0);
}

// ---- channel file ----

TEST_F(ChannelDb, FileRoundTripKeepsEverythingAndCountsBytes) {
  for (int e = 0; e < 3; e++) {
    SetEnsemble(e, RegionFrequencyTable[1][e], "ENS", {}, 100 + e);
    for (int s = 0; s < 10; s++) {
      ServiceRecord r = Svc("svc", 0, e * 100 + s, 300 + s);
      r.sco = 0x11 * s;
      r.p = 0x22;
      g_nxdb.ensembles[e].services[g_nxdb.ensembles[e].serviceCount++] = r;
    }
  }
  // The file does not carry this word. It is set to 77 here so that the comparison below can show
  // it coming back as 0.
  g_nxdb.ensembles[0].driverWord = 77;
  nxlib_BuildChannelList();
  std::vector<uint8_t> file = nxlib_EncodeChannelFile();
  // The size is a 36-byte header, a 144-byte block, 48 bytes per ensemble and 64 per service: 144
  // + 3 * 48 + 30 * 64 = 2208. The header's last word repeats that count without the header
  // itself.
  ASSERT_EQ(file.size(), 36u + 2208u);
  EXPECT_EQ(memcmp(file.data(), "DMB Channel data file.\r\n\0\0\0\0\0\0\0\0", 32), 0);
  int32_t word;
  memcpy(&word, &file[32], 4);
  EXPECT_EQ(word, 2208);
  memcpy(&word, &file[36], 4);
  EXPECT_EQ((uint32_t)word, 0x010D03DEu);
  memcpy(&word, &file[176], 4);
  EXPECT_EQ(word, 64);

  EnsembleRecord before[3];
  memcpy(before, g_nxdb.ensembles, sizeof(before));
  before[0].driverWord = 0;
  // Selecting the region again replaces the records, so a match afterwards can come from the file
  // alone.
  nxlib_SelectRegion(1);
  EXPECT_EQ(nxlib_DecodeChannelFile(file.data(), file.size()), 2208);
  EXPECT_EQ(memcmp(before, g_nxdb.ensembles, sizeof(before)), 0);
  // The list is there without a call to nxlib_BuildChannelList: decoding builds it.
  EXPECT_EQ(nxlib_GetChannelCount(), 30);
}

TEST_F(ChannelDb, LargestFileTheWriterMakesLoadsAgain) {
  for (int e = 0; e < NX_MAX_ENSEMBLES; e++) {
    SetEnsemble(e, 170000 + e, "FULL", {});
    for (int s = 0; s < NX_MAX_SERVICES; s++)
      g_nxdb.ensembles[e].services[g_nxdb.ensembles[e].serviceCount++] = Svc("s", 0, e * 1000 + s);
  }
  std::vector<uint8_t> file = nxlib_EncodeChannelFile();
  // With 64 ensembles of 128 services the count is 144 + 64 * 48 + 8192 * 64 = 527504, the upper
  // limit the reader accepts.
  ASSERT_EQ(file.size(), 36u + NX_CHANNEL_FILE_MAX_COUNT);
  EXPECT_EQ(NX_CHANNEL_FILE_MAX_COUNT, 527504);
  EXPECT_EQ(nxlib_DecodeChannelFile(file.data(), file.size()), NX_CHANNEL_FILE_MAX_COUNT);
  EXPECT_EQ(g_nxdb.ensembles[63].serviceCount, 128);
  EXPECT_EQ(g_nxdb.ensembles[63].services[127].sid, 63 * 1000 + 127);
  EXPECT_EQ(nxlib_GetChannelCount(), NX_MAX_CHANNELS);
}

TEST_F(ChannelDb, RejectedFilesLeaveAnEmptyTable) {
  SetEnsemble(0, 181280, "A", {Svc("tv", 0, 1), Svc("tv2", 0, 2)});
  const std::vector<uint8_t> good = nxlib_EncodeChannelFile();
  // Offset 0 means no patch and size 0 means no cut. Offsets count from the start of the file, so
  // 36 is the first byte after the header. An expected 144 means that the leading block was
  // accepted and the first ensemble entry was not.
  struct {
    const char* what;
    size_t offset;
    int32_t value;
    size_t size;
    int expected;
  } cases[] = {
      {"good", 0, 0, 0, 144 + 48 + 128},
      {"other low magic bits", 36, 0x010D0001, 0, 144 + 48 + 128},
      {"upper magic differs", 36, 0x010E03DE, 0, 0},
      {"word after services not 64", 172, 63, 0, 0},
      {"ensemble count 0", 176, 0, 0, 0},
      {"ensemble count 65", 176, 65, 0, 0},
      {"byte count 144", 32, 144, 0, 0},
      {"byte count above the largest", 32, NX_CHANNEL_FILE_MAX_COUNT + 1, 0, 0},
      {"shorter than 40 bytes", 0, 0, 39, 0},
      {"service count 129", 184, 129, 0, 144},
      {"negative service count", 184, -1, 0, 144},
      {"truncated entry", 0, 0, good.size() - 1, 144},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> f = good;
    if (c.offset) memcpy(&f[c.offset], &c.value, 4);
    if (c.size) f.resize(c.size);
    // Refills slot 0 with a frequency, so that finding 0 there later shows that the decoder
    // emptied the table.
    nxlib_SelectRegion(1);
    EXPECT_EQ(nxlib_DecodeChannelFile(f.data(), f.size()), c.expected) << c.what;
    if (c.expected <= 144) {
      EXPECT_EQ(g_nxdb.ensembles[0].frequency, 0) << c.what;
      EXPECT_EQ(nxlib_GetChannelCount(), 0) << c.what;
    } else {
      EXPECT_EQ(nxlib_GetChannelCount(), 2) << c.what;
    }
  }
}

TEST_F(ChannelDb, RestoreEnsembleOnlyOverItsOwnFrequency) {
  SetEnsemble(3, 181280, "MBC", {Svc("MY MBC", 0, 1)});
  EnsembleRecord saved = g_nxdb.ensembles[3];
  memset(&g_nxdb.ensembles[3], 0, sizeof(EnsembleRecord));
  // Stands for a scan that reached the frequency but found nothing: the record is empty apart from
  // its frequency, and the saved one may go back.
  g_nxdb.ensembles[3].frequency = 181280;
  EXPECT_EQ(nxlib_RestoreEnsemble(3, saved), 1);
  EXPECT_STREQ(g_nxdb.ensembles[3].services[0].label, "MY MBC");
  SetEnsemble(3, 205280, "SBS", {Svc("SBS", 0, 2)});
  EXPECT_EQ(nxlib_RestoreEnsemble(3, saved), 0);
  EXPECT_STREQ(g_nxdb.ensembles[3].label, "SBS");
  EXPECT_EQ(nxlib_RestoreEnsemble(-1, saved), 0);
  EXPECT_EQ(nxlib_RestoreEnsemble(64, saved), 0);
}

}  // namespace
