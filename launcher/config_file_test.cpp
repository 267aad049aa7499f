/*
 * Checks what CConfigFile makes of a file: the layout a load and save give it, what the lookups
 * return, which flags let SetValue create things, and what remains after a failed read, write or
 * rename. The destructor saves a dirty object, so tests that look at its effect end the object in
 * an inner block before reading the file. The fixture wipes the file system and disarms faults
 * before each test.
 */
#include "config_file.h"

#include <gtest/gtest.h>
#include <pl_platform.h>

#include <memory>

#include "tree_testing.h"

namespace {

const wchar_t* const kFile = L"\\ResidentFlash\\Programs\\test.ini";
const char* const kFileA = "\\ResidentFlash\\Programs\\test.ini";

// A text as the C runtime's text mode stores it.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pl_fault_clear();
    testtree::WipeFileSystem();
  }
  void TearDown() override { pl_fault_clear(); }
};

// What a file becomes after one load and the object's end: the layout the
// class writes back.
struct RewriteCase {
  const char* name;
  const char* input;
  const char* written;  // null: the file is not rewritten
};

// Load trims a line before HandleLine splits it at the first separator, so "==a==b==" becomes
// "a==b", is stored as key "a" with value "=b", and is written as "a==b" again. Only the key is
// trimmed once more, so "key = value" keeps the space before its value. "empty=" loses its "=" in
// the trim and counts as a line without a value.
const RewriteCase kRewrites[] = {
    {"SpaceAroundEquals", "key = value\n", "key= value\n"},
    {"FirstSeparatorSplits", "url=http://h:80/a=b\na:b=c\n", "url=http://h:80/a=b\na=b=c\n"},
    {"HeaderSpacesAndRepeatInOtherCase", "  [Sec]  \nk=1\n; dropped\n[SEC]\nj=2\n", "\n[Sec]\nk=1\nj=2\n"},
    {"EmptyValueAndNoSeparatorKeepComment", "; c\nempty=\nnosep\nk=v\n", "\n; c\nk=v\n"},
    {"TwoCommentStyles", "; one\n# two\nk=v\n", "\n; one\n# two\nk=v\n"},
    {"OnlyComments", "; one\n# two\n", nullptr},
    {"EmptyLineHeaderKey", "\n[s]\nk=v\n", "\n[s]\nk=v\n"},
    {"DuplicateKeyLastWins", "k=1\nK=2\n", "k=2\n"},
    {"TrimSet", "\t k:v \r\n==a==b==\n", "k=v\na==b\n"},
    {"SectionComment", "; sc\n[s]\nk=v\n", "\n; sc\n[s]\nk=v\n"},
    {"HeaderWithoutBracket", "[abc\nk=v\n", "\n[abc]\nk=v\n"},
    {"TextAfterBracket", "[a]b\nk=v\n", "\n[ab]\nk=v\n"},
    {"DefaultSectionFirst", "top=1\n[s]\nk=v\n", "top=1\n\n[s]\nk=v\n"},
    {"CrLfLines", "[s]\r\nk=v\r\n", "\n[s]\nk=v\n"},
    {"TrailingCommentDropped", "k=v\n; end\n", "k=v\n"},
};

class ConfigRewrite : public ConfigFileTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(ConfigRewrite, WritesBackInItsLayout) {
  const RewriteCase& c = GetParam();
  testtree::WriteText(kFile, c.input);
  {
    CConfigFile cfg;
    ASSERT_TRUE(cfg.Load(kFileA));
  }
  // Null means that nothing made the object dirty, so the input is expected back with its bare
  // "\n"; a saved file has "\r\n".
  EXPECT_EQ(testtree::ReadText(kFile), c.written ? Crlf(c.written) : c.input);
  EXPECT_FALSE(testtree::Exists(std::wstring(kFile) + L".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigRewrite, ::testing::ValuesIn(kRewrites),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFileTest, ValuesKeepWhatTheReadFormatSays) {
  testtree::WriteText(kFile, "n = 12\nurl=http://h:80\n[Run]\nPath=  \\x\\y.exe  \n");
  CConfigFile cfg;
  ASSERT_TRUE(cfg.Load(kFileA));
  // The space after "=" stays in the stored value; GetInt still gives 12 because atoi skips
  // leading white space.
  EXPECT_EQ(cfg.GetValue("n", ""), " 12");
  EXPECT_EQ(cfg.GetInt("N", "", -1), 12);
  EXPECT_EQ(cfg.GetValue("url", ""), "http://h:80");
  EXPECT_STREQ(cfg.GetWideString("run", "path", ""), L"\\x\\y.exe");
  EXPECT_EQ(cfg.GetString("missing", "run", "def"), "def");
  EXPECT_EQ(cfg.GetInt("missing", "run", 7), 7);
  EXPECT_EQ(cfg.GetInt("path", "nosuch", 7), 7);
  // The unnamed default section counts too.
  EXPECT_EQ(cfg.GetSectionCount(), 2);
  EXPECT_EQ(cfg.GetKeyCount(), 3);
  EXPECT_EQ(cfg.FindKey("missing", "run"), nullptr);
  EXPECT_EQ(cfg.GetSectionCount(), 2);  // reading creates nothing
}

TEST_F(ConfigFileTest, WideStringUsesTheAnsiCodePage) {
  // "설정" in code page 949.
  testtree::WriteText(kFile, "[s]\nt=\xBC\xB3\xC1\xA4\n");
  CConfigFile cfg;
  ASSERT_TRUE(cfg.Load(kFileA));
  EXPECT_STREQ(cfg.GetWideString("s", "t", ""), L"\uC124\uC815");
}

TEST_F(ConfigFileTest, LongLineIsReadAsTwoLines) {
  // The line is 2 + 598 + 1 = 601 bytes, so the first read takes 511 and leaves 89 letters and the
  // line end for the second.
  std::string value(598, 'a');
  testtree::WriteText(kFile, "k=" + value + "\nj=1\n");
  CConfigFile cfg;
  ASSERT_TRUE(cfg.Load(kFileA));
  EXPECT_EQ(cfg.GetValue("k", ""), std::string(509, 'a'));  // 511 bytes with "k="
  EXPECT_EQ(cfg.GetKeyCount(), 2);                          // the rest has no separator and is dropped
}

TEST_F(ConfigFileTest, LongWrittenLineIsWrittenWhole) {
  testtree::MakeFolders(L"\\ResidentFlash\\Programs");
  CConfigFile cfg;
  cfg.SetFlags(CFG_AUTO_SECTIONS | CFG_AUTO_KEYS);
  std::string value(1000, 'v');
  ASSERT_TRUE(cfg.SetValue("k", value.c_str(), "", "s"));
  cfg.SetFileName(kFileA);
  ASSERT_TRUE(cfg.Save());
  EXPECT_EQ(testtree::ReadText(kFile), Crlf("\n[s]\nk=" + value + "\n"));
}

TEST_F(ConfigFileTest, SetValueCreatesOnlyUnderItsFlags) {
  CConfigFile cfg;
  EXPECT_FALSE(cfg.SetValue("k", "v", "", "s"));
  EXPECT_FALSE(cfg.SetValue("k", "v", "", ""));
  cfg.SetFlags(CFG_AUTO_SECTIONS);
  EXPECT_FALSE(cfg.SetValue("k", "v", "", "s"));  // section made, key not
  EXPECT_NE(cfg.FindSection("S"), nullptr);
  // SetFlags replaces the whole set: creating sections is now off, but "s" already exists from the
  // refused call above, so only the key is new.
  cfg.SetFlags(CFG_AUTO_KEYS);
  EXPECT_TRUE(cfg.SetValue("k", "v", "note", "s"));
  testtree::MakeFolders(L"\\ResidentFlash\\Programs");
  EXPECT_TRUE(cfg.IsDirty());
  EXPECT_FALSE(cfg.CreateSection("s", ""));
  cfg.SetFileName(kFileA);
  ASSERT_TRUE(cfg.Save());
  EXPECT_EQ(testtree::ReadText(kFile), Crlf("\n[s]\n\n; note\nk=v\n"));
}

TEST_F(ConfigFileTest, LoadFailsWithoutFileAndChangesNothing) {
  CConfigFile cfg;
  EXPECT_FALSE(cfg.Load(kFileA));
  EXPECT_FALSE(cfg.IsLoaded());
  EXPECT_EQ(cfg.GetSectionCount(), 1);
  EXPECT_FALSE(cfg.IsDirty());
}

TEST_F(ConfigFileTest, SaveNeedsAFileName) {
  CConfigFile cfg;
  cfg.SetFlags(CFG_AUTO_KEYS);
  cfg.SetValue("k", "v", "", "");
  EXPECT_FALSE(cfg.Save());
  EXPECT_TRUE(cfg.IsDirty());
  cfg.Clear();
}

TEST_F(ConfigFileTest, FileNameChangeMakesDirty) {
  CConfigFile cfg;
  cfg.SetFileName("\\a.ini");
  EXPECT_FALSE(cfg.IsDirty());
  cfg.SetFileName("\\A.INI");
  EXPECT_FALSE(cfg.IsDirty());
  cfg.SetFileName("\\b.ini");
  EXPECT_TRUE(cfg.IsDirty());
  // Without this the destructor would save the dirty object to "\b.ini".
  cfg.Clear();
}

// A failed write at load time (power cut, full flash) must not cost the
// configuration: the old file stays whole until the new one is complete.
TEST_F(ConfigFileTest, FailedRewriteKeepsTheOldFile) {
  const std::string text = "[run]\nwendix = \\x.exe\n";
  testtree::WriteText(kFile, text);
  pl_fault_set("WriteFile", 1, ERROR_DISK_FULL, true);
  {
    CConfigFile cfg;
    ASSERT_TRUE(cfg.Load(kFileA));
    // The explicit Save fails on the temporary file and leaves the object dirty, so the destructor
    // tries once more at the end of the block; the old file must outlast both.
    EXPECT_FALSE(cfg.Save());
    EXPECT_TRUE(cfg.IsDirty());
  }
  pl_fault_clear();
  EXPECT_EQ(testtree::ReadText(kFile), text);
}

TEST_F(ConfigFileTest, ReplaceCutOffIsRecoveredAtNextLoad) {
  testtree::WriteText(kFile, "[run]\nwendix=\\x.exe\n");
  // Save has already deleted the old file when its MoveFile fails, so the block leaves only
  // "test.ini.tmp".
  pl_fault_set("MoveFile", 1, ERROR_WRITE_FAULT, true);
  {
    CConfigFile cfg;
    ASSERT_TRUE(cfg.Load(kFileA));
  }
  // Load recovers through MoveFile as well, so the fault has to be off before the second object
  // loads.
  pl_fault_clear();
  CConfigFile again;
  ASSERT_TRUE(again.Load(kFileA));
  EXPECT_EQ(again.GetValue("wendix", "run"), "\\x.exe");
  EXPECT_TRUE(testtree::Exists(kFile));
}

TEST_F(ConfigFileTest, ReadErrorIsNotTakenForTheWholeFile) {
  const std::string text = "[run]\nwendix=\\x.exe\n";
  testtree::WriteText(kFile, text);
  // The file opens but its read fails; since it still exists, Load does not turn to the temporary
  // copy, and the object, neither dirty nor named, writes nothing when destroyed.
  pl_fault_set("ReadFile", 1, ERROR_READ_FAULT, true);
  {
    CConfigFile cfg;
    EXPECT_FALSE(cfg.Load(kFileA));
  }
  pl_fault_clear();
  EXPECT_EQ(testtree::ReadText(kFile), text);
}

}  // namespace
