// Tag values of small MP3 files written by common tagging tools.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "mp3_tag_reader.h"
#include "mp3_testing.h"

namespace {

// Copies a fixture into the device's SD card and returns its CE path.
std::wstring Stage(const char* name) {
  std::ifstream in(std::string(SULMET_FIXTURES) + "/" + name, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  mp3test::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << name;
  // The result is ignored because the folder may exist from an earlier file.
  CreateDirectory(L"\\SDMMC", nullptr);
  // Widens the name char by char, which is enough for plain ASCII names.
  std::wstring path = L"\\SDMMC\\" + std::wstring(name, name + std::strlen(name));
  EXPECT_TRUE(mp3test::Save(path.c_str(), bytes));
  return path;
}

// Expected values for one file. An empty string, a track of 0 or a pictureType of 0 is checked
// too, so the reader must not report a value the row does not list.
struct FixtureCase {
  const char* file;
  std::wstring title, artist, album, v1title;
  unsigned track;
  int pictureType;
};

TEST(Mp3Fixtures, TagValues) {
  // The UTF-16 and CP949 files expect the same Korean title and artist, so both encodings must
  // decode to equal text.
  const FixtureCase cases[] = {
      {"v23_latin1.mp3", L"Morning Road", L"Taxi Band", L"Night Shift", L"", 0, 0},
      {"v23_utf16.mp3", L"\uBC24\uAC70\uB9AC", L"\uD0DD\uC2DC", L"Album UTF16", L"", 0, 0},
      {"v23_cp949.mp3", L"\uBC24\uAC70\uB9AC", L"\uD0DD\uC2DC", L"", L"", 0, 0},
      {"v1_only.mp3", L"", L"", L"", L"Only V1", 3, 0},
      {"apic_jpeg.mp3", L"With Cover", L"", L"", L"", 0, TMp3TagReader::kPictureJpeg},
      {"apic_png_utf16.mp3", L"PNG Cover", L"", L"", L"", 0, TMp3TagReader::kPicturePng},
  };
  // One reader parses all the files in turn, so a value left from the file before shows up as a
  // mismatch: v1_only.mp3 expects an empty title right after a file that has one.
  TMp3TagReader reader;
  for (const FixtureCase& c : cases) {
    std::wstring path = Stage(c.file);
    // A file that fails to parse ends the test, while a wrong value is reported and the remaining
    // checks go on.
    ASSERT_EQ(reader.ParseFile(path.c_str()), 1) << c.file;
    EXPECT_EQ(reader.m_szTitle, c.title) << c.file;
    EXPECT_EQ(reader.m_szArtist, c.artist) << c.file;
    EXPECT_EQ(reader.m_szAlbum, c.album) << c.file;
    EXPECT_EQ(reader.m_szV1Title, c.v1title) << c.file;
    EXPECT_EQ(reader.m_nV1Track, c.track) << c.file;
    EXPECT_EQ(reader.PictureType(), c.pictureType) << c.file;
    EXPECT_TRUE(reader.ProbeFoundSync()) << c.file;
  }
}

// The tagging tool writes the picture description in UTF-16; the picture
// must still start at its real first byte.
TEST(Mp3Fixtures, PicturesStartAtTheirSignature) {
  TMp3TagReader reader;
  ASSERT_EQ(reader.ParseFile(Stage("apic_jpeg.mp3").c_str()), 1);
  std::ifstream in(std::string(SULMET_FIXTURES) + "/cover.jpg", std::ios::binary);
  mp3test::Bytes cover((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Comparing the whole picture also catches description bytes left in front and bytes missing or
  // added at the end.
  EXPECT_EQ(reader.PictureBytes(), cover);

  ASSERT_EQ(reader.ParseFile(Stage("apic_png_utf16.mp3").c_str()), 1);
  const mp3test::Bytes& png = reader.PictureBytes();
  // Must stop the test here, since the next checks index into the data.
  ASSERT_GT(png.size(), 8u);
  // A PNG file begins with the byte 0x89 followed by the letters PNG.
  EXPECT_EQ(png[0], 0x89);
  EXPECT_EQ(png[1], 'P');
}

}  // namespace
