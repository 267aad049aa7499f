/*
 * Checks the tag reader against files assembled byte by byte in memory, saved to disk and parsed
 * through the public ParseFile. The cases cover text decoding and fallbacks, ID3v1 fields, the
 * sync probe, picture selection and saving, and damaged input. Expected values follow from the
 * layouts the helper builders write, so a change to either side shows up here.
 */
#include "mp3_tag_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <pl_platform.h>

#include "mp3_testing.h"

using namespace mp3test;

namespace {

// Each test gets its own reader instead of the process-wide one, so no results carry over between
// tests. The directories are created first because song and picture are written into them.
class TagReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectory(L"\\Temp", nullptr);
    CreateDirectory(L"\\SDMMC", nullptr);
  }
  // Uses EXPECT because the ASSERT macros need a function returning void; a failed save is
  // reported, but the test goes on.
  TMp3TagReader& Parse(const Bytes& file) {
    EXPECT_TRUE(Save(kPath, file));
    EXPECT_EQ(reader.ParseFile(kPath), 1);
    return reader;
  }
  static constexpr const wchar_t* kPath = L"\\SDMMC\\song.mp3";
  TMp3TagReader reader;
};

struct TextCase {
  const char* name;
  Bytes text;  // TIT2 text after the encoding byte
  std::wstring title;
};

// Each text goes through ReadTextFrame's choices: byte order mark, other FF, blank, or narrow. The
// surrogate bytes 3D D8 00 DE are the units D83D DE00, which combine to 1F600. The Korean case
// needs the platform's ANSI code page to be 949, where its four bytes form two characters.
TEST_F(TagReaderTest, TitleFrameTexts) {
  const TextCase cases[] = {
      {"plain", Str("Hello"), L"Hello"},
      {"utf16 with BOM", Bytes{0xFF, 0xFE, 'W', 0, 'o', 0, 'r', 0, 'd', 0}, L"Word"},
      {"utf16 surrogate pair", Bytes{0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, std::wstring(1, wchar_t(0x1F600))},
      {"FF then other byte", Bytes{0xFF, 0xFF, 'x'}, L"NO TITLE"},
      {"eight spaces", Str("        tail"), L"NO TITLE"},
      {"empty", Bytes{}, L"NO TITLE"},
      {"korean cp949", Bytes{0xC7, 0xD1, 0xB1, 0xDB}, L"\uD55C\uAE00"},
      {"narrow ends at zero", Bytes{'A', 'b', 0, 'z', 'z'}, L"Ab"},
  };
  for (const TextCase& c : cases) {
    Parse(Cat({Id3v2(Text("TIT2", c.text)), Audio()}));
    EXPECT_EQ(std::wstring(reader.m_szTitle), c.title) << c.name;
  }
}

// Three different kinds of unusable text each give the fallback. The genre stays "(17)" because
// the reference is not looked up, and TRCK does not reach the ID3v1 track number.
TEST_F(TagReaderTest, DefaultsAndGenreAsWritten) {
  Bytes frames = Cat({Text("TPE1", Bytes{}), Text("TALB", Str("        ")), Text("TYER", Bytes{0xFF, 0x01}),
                      Text("TCON", Str("(17)")), Text("TRCK", Str("5"))});
  Parse(Cat({Id3v2(frames), Audio()}));
  EXPECT_STREQ(reader.m_szArtist, L"NO ARTIST");
  EXPECT_STREQ(reader.m_szAlbum, L"NO ALBUM");
  EXPECT_STREQ(reader.m_szYear, L"NO YEAR");
  EXPECT_STREQ(reader.m_szGenre, L"(17)");
  EXPECT_EQ(reader.m_nV1Track, 0u);
}

TEST_F(TagReaderTest, LongTextIsCutToTheSlot) {
  Parse(Cat({Id3v2(Text("TIT2", Str(std::string(600, 'x')))), Audio()}));
  // 259 is kSlot less the terminator.
  EXPECT_EQ(wcslen(reader.m_szTitle), 259u);
}

TEST_F(TagReaderTest, Id3v24IsIgnoredButId3v1IsRead) {
  V1 v;
  v.title = "Old Title";
  Parse(Cat({Id3v2(Text("TIT2", Str("New")), 4), Audio(), Id3v1(v)}));
  // The title is empty, not "NO TITLE": a fallback is written only when the frame itself was
  // found.
  EXPECT_STREQ(reader.m_szTitle, L"");
  EXPECT_STREQ(reader.m_szV1Title, L"Old Title");
}

// Genres 79 and 80 sit on either side of the table's end. The track counts only after a zero byte
// and when it isn't FF.
TEST_F(TagReaderTest, Id3v1Fields) {
  struct Case {
    int zero, track, genre;
    unsigned wantTrack;
    const wchar_t* wantGenre;
  } cases[] = {
      {0, 200, 79, 200, L"Hard Rock"},
      {'x', 200, 80, 0, L"Unknown Genre"},
      {0, 0xFF, 255, 0, L"Unknown Genre"},
      {0, 3, 0, 3, L"Blues"},
  };
  for (const Case& c : cases) {
    V1 v{"T", "Artist", "Album", "1999", "a comment", c.zero, c.track, c.genre};
    Parse(Cat({Audio(), Id3v1(v)}));
    EXPECT_EQ(reader.m_nV1Track, c.wantTrack);
    EXPECT_STREQ(reader.m_szV1Genre, c.wantGenre);
    EXPECT_STREQ(reader.m_szV1Year, L"1999");
    EXPECT_STREQ(reader.m_szV1Artist, L"Artist");
  }
  // With a non-zero byte before the track, the comment runs on over it.
  EXPECT_EQ(std::wstring(reader.m_szV1Comment), L"a comment");
}

TEST_F(TagReaderTest, NoTagsAtAll) {
  Parse(Audio(300));
  EXPECT_STREQ(reader.m_szTitle, L"");
  EXPECT_STREQ(reader.m_szV1Title, L"");
  EXPECT_EQ(reader.PictureType(), TMp3TagReader::kPictureNone);
  EXPECT_TRUE(reader.ProbeFoundSync());
  EXPECT_EQ(reader.ProbeCandidates(), 1);  // the sync sits at offset 0
}

TEST_F(TagReaderTest, MissingFileLeavesReaderCleared) {
  // The first parse fills the title, so the empty string at the end proves that the failed one
  // cleared it.
  Parse(Cat({Id3v2(Text("TIT2", Str("x"))), Audio()}));
  EXPECT_EQ(reader.ParseFile(L"\\SDMMC\\none.mp3"), 0);
  EXPECT_STREQ(reader.m_szTitle, L"");
}

TEST_F(TagReaderTest, ProbeGivesUpAfterItsLimit) {
  // The probe starts after the tag, and 20000 zeros outlast its limit, so it stops by count and
  // not at end of file.
  Parse(Cat({Id3v2(Text("TIT2", Str("x"))), Bytes(20000, 0)}));
  EXPECT_FALSE(reader.ProbeFoundSync());
  EXPECT_EQ(reader.ProbeCandidates(), 10241);
}

TEST_F(TagReaderTest, JpegPictureIsWrittenWithItsExtension) {
  Bytes pic(100);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<unsigned char>(i);
  Bytes apic = Apic("image/jpeg", Str("cover"), pic);
  Parse(Cat({Id3v2(apic), Audio()}));
  // Taking off the ten-byte frame header leaves 119 bytes of data. The fields before the picture
  // take 1 + 10 + 1 + 1 + 5 + 1 = 19, which leaves the 100 picture bytes.
  const size_t s = apic.size() - 10;
  ASSERT_EQ(reader.PictureType(), TMp3TagReader::kPictureJpeg);
  EXPECT_EQ(reader.PictureBytes().size(), s - 19);
  wchar_t name[260] = L"\\Temp\\test";
  ASSERT_EQ(reader.SaveAlbumPicture(name, 260), 1);
  EXPECT_STREQ(name, L"\\Temp\\test.jpg");
  EXPECT_EQ(Load(name), pic);
}

// The JPEG before the PNG shows that a later frame replaces an earlier one. In the UTF-16 case the
// description holds single zero bytes, so stopping at the first zero would put part of the
// description into the picture.
TEST_F(TagReaderTest, PictureChoices) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0A, 0x0A, 0x1A, 0x0A, 1, 2, 3};
  Bytes fixedPng = png;
  fixedPng[4] = 0x0D;
  Bytes first(20, 0x11), second(30, 0x22);
  struct Case {
    const char* name;
    Bytes frames;
    int type;
    Bytes picture;
  } cases[] = {
      {"gif gives none", Apic("image/gif", Str("d"), first), TMp3TagReader::kPictureNone, {}},
      {"last usable wins", Cat({Apic("image/jpeg", Str(""), first), Apic("image/png", Str("x"), second)}),
       TMp3TagReader::kPicturePng, second},
      {"png line-end byte repaired", Apic("image/png", Str(""), png), TMp3TagReader::kPicturePng, fixedPng},
      {"utf16 description found by its encoding", Apic("image/jpg", Bytes{'a', 0, 'b', 0}, first, 1),
       TMp3TagReader::kPictureJpeg, first},
      {"bmp", Apic("IMAGE/BMP", Str("d"), second), TMp3TagReader::kPictureBmp, second},
  };
  for (const Case& c : cases) {
    Parse(Cat({Id3v2(c.frames), Audio()}));
    EXPECT_EQ(reader.PictureType(), c.type) << c.name;
    EXPECT_EQ(reader.PictureBytes(), c.picture) << c.name;
  }
  wchar_t name[260] = L"\\Temp\\test";
  // Parsing a file without tags drops the last case's picture, so there is nothing left to save.
  Parse(Audio());
  EXPECT_EQ(reader.SaveAlbumPicture(name, 260), 0);  // no picture
}

// Damaged tags: huge sizes with the high bits set, frames that run past the
// tag, descriptions without their end, a truncated file. Nothing may crash
// and nothing outside the frames may be read.
TEST_F(TagReaderTest, DamagedTagsNeverCrash) {
  // The four size bytes decode to 0x0FFFFFFF, which the reader cuts to what the file holds; the
  // title after it is still found.
  Bytes hugeHeader = {'I', 'D', '3', 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  Bytes past = Id3v2(Text("TIT2", Str("abc")));
  // Offset 7 in the frame is the lowest size byte. The size becomes 127 while the tag holds only
  // 14 bytes, so the frame is refused.
  past[10 + 7] = 0x7F;  // TIT2 size far beyond the tag
  Bytes noDescEnd = Frame("APIC", Cat({Bytes{0}, Str("image/jpeg"), Bytes{0, 3}, Bytes(20, 'd')}));
  // These 13 bytes pass the minimum length, but the description's zero is the last of them, so the
  // picture would start at 13, the frame's end.
  Bytes shortApic = Frame("APIC", Cat({Bytes{0}, Str("image/png"), Bytes{0, 3, 0}}));
  const Bytes files[] = {
      Cat({hugeHeader, Text("TIT2", Str("ok"))}),
      past,
      Id3v2(noDescEnd),
      Id3v2(shortApic),
      Bytes{'I', 'D', '3'},
      Bytes{'T', 'A', 'G'},
  };
  for (const Bytes& f : files) {
    Parse(f);
    EXPECT_EQ(reader.PictureType(), TMp3TagReader::kPictureNone);
  }
  // The loop checks only the picture type, so two of the files are parsed again for their titles.
  Parse(Cat({hugeHeader, Text("TIT2", Str("ok"))}));
  EXPECT_STREQ(reader.m_szTitle, L"ok");
  Parse(past);
  EXPECT_STREQ(reader.m_szTitle, L"");
}

}  // namespace

namespace {

// A link planted at the picture's name is replaced, never written through.
TEST_F(TagReaderTest, PictureFileNeverFollowsALink) {
  ASSERT_TRUE(Save(L"\\SDMMC\\victim.txt", Str("keep me")));
  std::string victim, link;
  ASSERT_TRUE(pl_map_path(L"\\SDMMC\\victim.txt", &victim));
  ASSERT_TRUE(pl_map_path(L"\\Temp\\test.jpg", &link));
  // Clears away a picture left by another test, since create_symlink fails when the name exists.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(victim, link);

  Parse(Cat({Id3v2(Apic("image/jpeg", Str("c"), Bytes(50, 0x77))), Audio()}));
  wchar_t name[260] = L"\\Temp\\test";
  ASSERT_EQ(reader.SaveAlbumPicture(name, 260), 1);
  EXPECT_EQ(Load(L"\\SDMMC\\victim.txt"), Str("keep me"));
  EXPECT_EQ(Load(L"\\Temp\\test.jpg"), Bytes(50, 0x77));
  // Shows that the link itself was replaced by a regular file, in addition to its target being
  // unchanged.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

}  // namespace
