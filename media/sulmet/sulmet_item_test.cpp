/*
 * Builds small MP3 files with chosen tags and pictures, loads them through SulmetItem and
 * SulmetManager, and checks the texts, picture sizes and slot order that come back. Song puts a
 * file together and returns its path, which the tests hand to Load or SetItem. ManagerMoves starts
 * from three filled slots and reads them back as one short string, so a wrong move shows as wrong
 * letters. SetUp has to make the directories before a song is saved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "mp3_testing.h"
#include "sulmet.h"

using namespace mp3test;

namespace {

// A 24-bit BMP of w x h in one colour, for APIC pictures of known size.
Bytes Bmp(int w, int h) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) &
  // ~3 gives 16.
  const int rowBytes = (w * 3 + 3) & ~3;
  Bytes f(54 + rowBytes * h, 0x40);
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  // The fill value covered the header too, so it is cleared first; fields not set below, such as
  // the compression, must read as 0.
  std::memset(f.data(), 0, 54);
  f[0] = 'B', f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  f[26] = 1, f[28] = 24;
  return f;
}

class SulmetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectory(L"\\SDMMC", nullptr);
    CreateDirectory(L"\\Temp", nullptr);
  }
  // Writes a file with a title in ID3v2 (optional), ID3v1 data and a picture.
  std::wstring Song(const wchar_t* name, const std::string& v2title, const V1& v1, const Bytes& apic = {}) {
    Bytes frames = apic;
    // An empty v2title adds no TIT2 frame, and with no picture either the file gets no ID3v2 tag
    // at all. An empty v1.title likewise leaves out the ID3v1 block.
    if (!v2title.empty()) frames = Cat({Text("TIT2", Str(v2title)), frames});
    Bytes file = Cat({frames.empty() ? Bytes{} : Id3v2(frames), Audio(), v1.title.empty() ? Bytes{} : Id3v1(v1)});
    std::wstring path = std::wstring(L"\\SDMMC\\") + name;
    EXPECT_TRUE(Save(path.c_str(), file));
    return path;
  }
};

TEST_F(SulmetTest, ItemTextsPreferId3v2) {
  SulmetItem item;
  V1 v1{"V1 Title", "V1 Artist", "V1 Album", "1999", "note", 0, 3, 17};
  ASSERT_EQ(item.Load(Song(L"a.mp3", "", v1).c_str(), 1, 240, 240), 1);
  EXPECT_STREQ(item.GetTitle(), L"V1 Title");
  EXPECT_STREQ(item.GetTrack(), L"3");
  EXPECT_STREQ(item.GetGenre(), L"Rock");
  EXPECT_STREQ(item.GetComment(), L"note");
  EXPECT_EQ(item.GetAlbumImageHBitmap(), nullptr);
  EXPECT_EQ(item.GetAlbumImageWidth(), 0);

  // This file has no ID3v1 block, so track "0" and the empty comment also show that "3" and "note"
  // did not stay from the load before.
  ASSERT_EQ(item.Load(Song(L"b.mp3", "V2 Title", V1{}).c_str(), 1, 240, 240), 1);
  EXPECT_STREQ(item.GetTitle(), L"V2 Title");
  EXPECT_STREQ(item.GetTrack(), L"0");
  EXPECT_STREQ(item.GetComment(), L"");
  EXPECT_STREQ(item.GetFileName(), L"\\SDMMC\\b.mp3");

  // A blank ID3v2 title shows its default rather than the ID3v1 title.
  ASSERT_EQ(item.Load(Song(L"c.mp3", "        ", v1).c_str(), 1, 240, 240), 1);
  EXPECT_STREQ(item.GetTitle(), L"NO TITLE");
}

TEST_F(SulmetTest, MissingFileKeepsTheItem) {
  SulmetItem item;
  ASSERT_EQ(item.Load(Song(L"a.mp3", "Kept", V1{}, Apic("image/bmp", Str("c"), Bmp(32, 32))).c_str(), 1, 240, 240), 1);
  EXPECT_EQ(item.Load(L"\\SDMMC\\none.mp3", 1, 240, 240), 0);
  EXPECT_STREQ(item.GetTitle(), L"Kept");
  EXPECT_NE(item.GetAlbumImageHBitmap(), nullptr);
}

TEST_F(SulmetTest, AlbumPictureSizes) {
  struct Case {
    int stretch, w, h;
    Bytes picture;
    int wantW, wantH;
  } cases[] = {
      {1, 240, 240, Bmp(500, 500), 240, 240},
      {0, 240, 240, Bmp(500, 500), 240, 240},
      {0, 240, 240, Bmp(320, 240), 240, 180},
      {0, 240, 240, Bmp(100, 60), 100, 60},
  };
  // With stretch 0 the 320 x 240 picture is limited by its width, so its height becomes 240 * 240
  // / 320 = 180, while 100 x 60 already fits and keeps its size.
  for (const Case& c : cases) {
    SulmetManager manager(c.stretch, c.w, c.h);
    ASSERT_EQ(manager.SetItem(Song(L"p.mp3", "P", V1{}, Apic("image/bmp", Str(""), c.picture)).c_str(), ITEM_CENTER),
              1);
    EXPECT_EQ(manager.GetItem(ITEM_CENTER)->GetAlbumImageWidth(), c.wantW);
    EXPECT_EQ(manager.GetItem(ITEM_CENTER)->GetAlbumImageHeight(), c.wantH);
  }
}

TEST_F(SulmetTest, JpegPictureFromATaggingTool) {
  std::ifstream in(std::string(SULMET_FIXTURES) + "/apic_jpeg.mp3", std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(Save(L"\\SDMMC\\cover.mp3", bytes));
  SulmetManager manager(0);
  ASSERT_EQ(manager.SetItem(L"\\SDMMC\\cover.mp3", ITEM_LEFT), 1);
  EXPECT_EQ(manager.GetItem(ITEM_LEFT)->GetAlbumImageWidth(), 64);  // 64 x 48 is never enlarged
  EXPECT_EQ(manager.GetItem(ITEM_LEFT)->GetAlbumImageHeight(), 48);
}

class ManagerMoves : public SulmetTest {
 protected:
  void SetUp() override {
    SulmetTest::SetUp();
    // D is written but not placed; AddLeftAndRight brings it in.
    for (const char* t : {"A", "B", "C", "D"}) {
      std::wstring name = std::wstring(1, wchar_t(t[0])) + L".mp3";
      Song(name.c_str(), t, V1{});
    }
    ASSERT_EQ(m.SetItem(L"\\SDMMC\\A.mp3", ITEM_LEFT), 1);
    ASSERT_EQ(m.SetItem(L"\\SDMMC\\B.mp3", ITEM_CENTER), 1);
    ASSERT_EQ(m.SetItem(L"\\SDMMC\\C.mp3", ITEM_RIGHT), 1);
  }
  std::wstring Titles() {
    std::wstring s;
    // An unloaded slot has an empty title and shows as "-", which keeps the other letters in their
    // places.
    for (ITEM_POSITION p : {ITEM_LEFT, ITEM_CENTER, ITEM_RIGHT})
      s += m.GetItem(p)->GetTitle()[0] ? m.GetItem(p)->GetTitle() : L"-";
    return s;
  }
  SulmetManager m;
};

TEST_F(ManagerMoves, Table) {
  EXPECT_EQ(Titles(), L"ABC");
  m.MoveItemsToLeft();
  EXPECT_EQ(Titles(), L"BC-");
}

TEST_F(ManagerMoves, MoveRight) {
  m.MoveItemsToRight();
  EXPECT_EQ(Titles(), L"-AB");
}

// D replaces C in the right slot, and turning right gives DAB. Setting C on the right makes DAC; B
// then replaces D on the left, and turning left gives ACB.
TEST_F(ManagerMoves, AddLeftAndRight) {
  ASSERT_EQ(m.AddItemToLeft(L"\\SDMMC\\D.mp3"), 1);
  EXPECT_EQ(Titles(), L"DAB");
  ASSERT_EQ(m.SetItem(L"\\SDMMC\\C.mp3", ITEM_RIGHT), 1);
  ASSERT_EQ(m.AddItemToRight(L"\\SDMMC\\B.mp3"), 1);
  EXPECT_EQ(Titles(), L"ACB");
}

TEST_F(ManagerMoves, FailedAddMovesNothing) {
  EXPECT_EQ(m.AddItemToLeft(L"\\SDMMC\\none.mp3"), 0);
  EXPECT_EQ(m.AddItemToRight(L"\\SDMMC\\none.mp3"), 0);
  EXPECT_EQ(Titles(), L"ABC");
  m.DeleteItem(ITEM_CENTER);
  EXPECT_EQ(Titles(), L"A-C");
  EXPECT_NE(m.GetItem(ITEM_CENTER), nullptr);
}

}  // namespace
