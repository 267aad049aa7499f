// The caption store: SAMI reading (text, colours, languages, malformed
// input), the lookup by time, and the per-language and merged selection.
#include <gtest/gtest.h>

#include <string>

#include "caption.h"
#include "caption_select.h"
#include "media_samples_testing.h"
#include "sami_color.h"

namespace {

// Stores the text byte for byte as a sample file and returns the path to load it from, so a test
// controls line ends, code page and mark exactly.
std::wstring PutSami(const std::string& name, const std::string& text) {
  return PutSample(name, ByteVec(text.begin(), text.end()));
}

int LoadFrom(TCaptionStore& store, const std::wstring& path) { return store.LoadSami(path.c_str()); }

std::wstring TextOf(const TCaptionInfo* c) { return c != nullptr && c->text != nullptr ? c->text : L"<none>"; }

// Copies a fixture from the host into the sample files, so that it is loaded through the same kind
// of path as the hand-made texts.
std::wstring FixturePath(const std::string& name) {
  return PutSample(name, ReadHostFile(std::string(FENWOLD_FIXTURES) + "/" + name));
}

// Starts and texts of one list, head to tail.
std::wstring Dump(TCaptionStore& store, int list) {
  // Each caption becomes "start:text|", so an empty caption still shows, as in "3000:|". Every
  // text must be non-null here.
  std::wstring out;
  TList<TCaptionInfo*>* l = store.GetList(list);
  for (void* pos = l->GetHeadPosition(); pos != nullptr;) {
    TCaptionInfo* c = l->GetNext(pos);
    out += std::to_wstring(c->start) + L":" + c->text + L"|";
  }
  return out;
}

// The middle caption holds only a blank entity and loads as an empty text. It ends the first
// "Hello" at 3000, because a caption has no end time of its own.
const char kThreeCaptions[] =
    "<SAMI><BODY>\n"
    "<SYNC Start=1000><P Class=KRCC>Hello\n"
    "<SYNC Start=3000><P Class=KRCC>&nbsp;\n"
    "<SYNC Start=5000><P Class=KRCC>Hello\n"
    "</BODY></SAMI>\n";

// Expected values are COLORREFs, whose lowest byte is red: "#123456" has red 0x12, green 0x34 and
// blue 0x56 and so becomes 0x563412. Longer names such as "LimeGreen" take the colour of a shorter
// table name they begin with. Too few characters after '#' give 0, while bad digits and unknown
// names give white.
TEST(SamiColor, ParsesNamesHexAndBadValues) {
  struct Case {
    const char* value;
    COLORREF color;
  } cases[] = {
      {"#FF0000>", 0x0000FF},
      {"#00FF00>Hello", 0x00FF00},
      {"#123456", 0x563412},
      {"\"#0000FF\">", 0xFF0000},
      {"\"red\">", 0x0000FF},  // a quoted name is looked up too
      {"red>", 0x0000FF},
      {"RED", 0x0000FF},
      {"DarkRed>", 0x00008B},
      {"IndianRed", 0x5C5CCD},
      {"Goldenrod", 0x00D7FF},  // Gold comes first in the table
      {"YellowGreen", 0x00FFFF},
      {"LimeGreen", 0x00FF00},
      {"Aquamarine", 0xFFFF00},
      {"LavenderBlush", 0xFAE6E6},
      {"WhiteSmoke", 0xFFFFFF},
      {"Black", 0x000000},
      {"00ff00>", 0x00FF00},  // bare hex, no name matches
      {"#F00>\n", 0},         // five characters after '#'
      {"#F00", 0},
      {"", 0},
      {"#GG0000", 0xFFFFFF},
      {"nocolour", 0xFFFFFF},
      {"#AABBCCDDEEFF00112233445566778899", 0xCCBBAA},  // only 16 characters are looked at
  };
  // The value is streamed into the failure message because the loop hides which case failed.
  for (const Case& c : cases) EXPECT_EQ(ParseSamiColor(c.value), c.color) << c.value;
  EXPECT_EQ(SamiColorCount, 141);
}

TEST(SamiColor, StrStrNoCase) {
  const char* text = "<SYNC start=100>";
  // The match is found despite the different case, and the result points into the searched text:
  // "<SYNC " is 6 characters long. An empty search string finds nothing, unlike with strstr.
  EXPECT_EQ(StrStrNoCase(text, "START="), text + 6);
  EXPECT_EQ(StrStrNoCase(text, "end="), nullptr);
  EXPECT_EQ(StrStrNoCase(text, ""), nullptr);
  EXPECT_EQ(StrStrNoCase("", "a"), nullptr);
}

TEST(SamiReader, TrimRemovesLeadingBlanksOnly) {
  // The blanks after the word and the final line feed must survive, as only the start is trimmed.
  char text[] = " \t\n Hello \n";
  TrimCaptionText(text);
  EXPECT_STREQ(text, "Hello \n");
}

TEST(SamiReader, CaptionsShowFromHalfAnIntervalBefore) {
  TCaptionStore store;
  // Loading returns 1 for success, not the number of captions, which is three here.
  ASSERT_EQ(LoadFrom(store, PutSami("three.smi", kThreeCaptions)), 1);
  EXPECT_EQ(Dump(store, 0), L"1000:Hello|3000:|5000:Hello|");
  EXPECT_EQ(store.GetLanguageCount(), 1);
  EXPECT_EQ(store.GetFirstLanguage(), 0);
  struct Step {
    int position;
    std::wstring text;
  } steps[] = {{749, L"<none>"}, {750, L"Hello"},   {2999, L"Hello"}, {3000, L""},
               {5000, L"Hello"}, {99999, L"Hello"}, {0, L"<none>"},   {3100, L""}};
  // All steps share one store, so each lookup starts from the cursor the previous one left. At 749
  // the limit is 749 + 250 = 999, just short of the start at 1000; at 750 it is reached. The steps
  // to 99999, back to 0 and on to 3100 walk the list in both directions.
  for (const Step& s : steps) EXPECT_EQ(TextOf(store.FindCaption(0, s.position, 500)), s.text) << s.position;
  EXPECT_EQ(store.FindCaption(2, 1000, 500), nullptr);  // an empty list
  EXPECT_EQ(store.FindCaption(7, 1000, 500), nullptr);  // no such list
}

TEST(SamiReader, BuildsTextFromBlocksBreaksAndEntities) {
  TCaptionStore store;
  const char sami[] =
      "<SAMI><HEAD><TITLE>ignored before the first sync</TITLE></HEAD><BODY>\r\n"
      "<SYNC Start=100><P Class=KRCC>  first<br>second<BR>third  \r\n"
      "<P Class=KRCC>more&nbsp;text&NBSPend\r\n"
      "<SYNC Start=200><P Class=KRCC><b>bold</b> &lt;\r\n"
      "<SYNC Start=300>\n"
      "</BODY></SAMI>\r\n";
  ASSERT_EQ(LoadFrom(store, PutSami("blocks.smi", sami)), 1);
  // The two blocks of the first SYNC are joined with nothing between them, so the two blanks after
  // "third" stay while the line end goes. "&nbsp;" vanishes in either case and without its
  // semicolon, "&lt;" is left as written, and other tags are dropped. The SYNC without text still
  // yields an empty caption, which ends the one before.
  EXPECT_EQ(Dump(store, 0), L"100:first\nsecond\nthird  moretextend|200:bold &lt;|300:|");
}

TEST(SamiReader, PutsEnglishClassInListOne) {
  TCaptionStore store;
  const char sami[] =
      "<SYNC Start=500><P Class=KRCC>ko one\n<P Class=ENCC>en one\n"
      "<SYNC Start=900><P class=encc>en two\n"
      "<SYNC Start=1500><P Class=KRCC>ko two\n";
  ASSERT_EQ(LoadFrom(store, PutSami("two.smi", sami)), 1);
  // A SYNC's text (its blocks joined as they stand) goes to the list of
  // the last class seen before it ends.
  EXPECT_EQ(Dump(store, 0), L"1500:ko two|");
  // The first SYNC has a KRCC block and then an ENCC block, so both texts land in list 1 as one
  // caption. The class name is matched in any case.
  EXPECT_EQ(Dump(store, 1), L"500:ko oneen one|900:en two|");
  EXPECT_EQ(store.GetLanguageCount(), 2);
  EXPECT_EQ(store.GetFirstLanguage(), 0);
}

TEST(SamiReader, OneLanguageOnly) {
  TCaptionStore store;
  ASSERT_EQ(LoadFrom(store, PutSami("en.smi", "<SYNC Start=1><P Class=ENCC>x\n")), 1);
  EXPECT_EQ(store.GetLanguageCount(), 1);
  // With list 0 empty, the first language is 1; code that assumes list 0 would show nothing for
  // such a file.
  EXPECT_EQ(store.GetFirstLanguage(), 1);
}

TEST(SamiReader, TakesFontColourOfTheCaption) {
  TCaptionStore store;
  const char sami[] =
      "<font color=#FF0000>before any sync\n"
      "<SYNC Start=10><P Class=KRCC><font color=\"#00FF00\">green</font>\n"
      "<SYNC Start=20><P Class=KRCC>plain\n"
      "<SYNC Start=30><P Class=KRCC><FONT COLOR=yellow>yellow\n";
  ASSERT_EQ(LoadFrom(store, PutSami("colour.smi", sami)), 1);
  TList<TCaptionInfo*>* list = store.GetList(0);
  void* pos = list->GetHeadPosition();
  // A colour belongs to one caption: the one before the first SYNC is ignored, and the green of
  // the first caption does not carry over to the second, whose 0 stands for the default colour.
  EXPECT_EQ(list->GetNext(pos)->color, 0x00FF00u);
  EXPECT_EQ(list->GetNext(pos)->color, 0u);
  EXPECT_EQ(list->GetNext(pos)->color, 0x00FFFFu);
}

TEST(SamiReader, SortsDropsNegativeAndReadsBadStarts) {
  TCaptionStore store;
  const char sami[] =
      "<SYNC Start=3000>c\n"
      "<SYNC Start=-5>dropped\n"
      "<SYNC Start=1000>a\n"
      "<SYNC>no start, stays in a\n"
      "<SYNC Start=abc>zero\n"
      "<SYNC Start=99999999999>far\n"
      "<SYNC Start=2000>b\n";
  ASSERT_EQ(LoadFrom(store, PutSami("order.smi", sami)), 1);
  // The list comes out sorted although the file is not. A negative start drops its caption, "abc"
  // reads as 0, and a number too large for int is held at 2147483647. A SYNC without a start opens
  // no new caption, so its text joins the one at 1000.
  EXPECT_EQ(Dump(store, 0), L"0:zero|1000:ano start, stays in a|2000:b|3000:c|2147483647:far|");
}

TEST(SamiReader, NoSyncLoadsNothingAndMissingFileKeepsStore) {
  TCaptionStore store;
  ASSERT_EQ(LoadFrom(store, PutSami("keep.smi", kThreeCaptions)), 1);
  EXPECT_EQ(LoadFrom(store, L"\\Temp\\media\\missing.smi"), 0);
  EXPECT_EQ(store.GetList(0)->GetCount(), 3);  // left as it was
  // The file opens but has no SYNC with a start. Unlike a missing file, it empties the store
  // before the result of 0 is known.
  EXPECT_EQ(LoadFrom(store, PutSami("nosync.smi", "<SAMI><BODY><P>text</BODY></SAMI>\n<SYNC>\n")), 0);
  EXPECT_EQ(store.GetLanguageCount(), 0);  // emptied by the read
  EXPECT_EQ(store.GetFirstLanguage(), -1);
}

TEST(SamiReader, BoundsLongTextAndTagsAtPieceEnds) {
  // One caption of 3,000 characters on one line: kept to 1,023 bytes.
  std::string sami = "<SYNC Start=10>" + std::string(3000, 'x') + "\n";
  // A line of exactly 259 bytes ending in an open tag, then lines ending in
  // "<font color=" and "<P Class=" with nothing after them.
  std::string open = "<SYNC Start=20>y";
  // The opening part is 16 bytes and "<SYNC" is 5, so 238 letters z fill the line to 259 bytes and
  // the tag is cut off right at its end.
  open += std::string(259 - open.size() - 5, 'z') + "<SYNC";
  sami += open + "\n<font color=\n<P Class=\n<SYNC Start=\n<br";
  TCaptionStore store;
  ASSERT_EQ(LoadFrom(store, PutSami("long.smi", sami)), 1);
  TList<TCaptionInfo*>* list = store.GetList(0);
  // The three captions are those at 10 and 20 and the one from the "<SYNC Start=" without digits,
  // which sorts to the front with start 0.
  ASSERT_EQ(list->GetCount(), 3);
  void* pos = list->GetHeadPosition();
  TCaptionInfo* first = list->GetNext(pos);
  EXPECT_EQ(first->start, 0);  // "<SYNC Start=" with no digits reads as 0
  TCaptionInfo* second = list->GetNext(pos);
  EXPECT_EQ(second->start, 10);
  // The text is plain ASCII, so the limit in bytes equals the count of wide characters.
  EXPECT_EQ(wcslen(second->text), static_cast<size_t>(CAPTION_TEXT_MAX));
  TCaptionInfo* third = list->GetNext(pos);
  EXPECT_EQ(third->start, 20);
  EXPECT_EQ(third->text[0], L'y');
}

TEST(SamiReader, ReadsKoreanFilesInCodePage949) {
  TCaptionStore store;
  ASSERT_EQ(LoadFrom(store, FixturePath("korean.smi")), 1);
  EXPECT_EQ(Dump(store, 0), L"1000:안녕하세요|3000:|5000:택시 단말기\n자막 시험입니다|8000:|");
  EXPECT_EQ(store.FindCaption(0, 5000, 500)->color, 0x00FF00u);

  // Loading into the same store replaces the captions of the first file, so list 0 is empty
  // afterwards rather than still holding them.
  ASSERT_EQ(LoadFrom(store, FixturePath("korean_two.smi")), 1);
  EXPECT_EQ(Dump(store, 0), L"");  // every SYNC ends after an ENCC block
  EXPECT_EQ(Dump(store, 1), L"500:어서 오십시오Welcome aboard|2500:목적지를 말씀해 주세요Where to?|4500:|");
  EXPECT_EQ(store.FindCaption(1, 2500, 500)->color, 0x0000FFu);

  // The same bytes in a short hand-made file.
  ASSERT_EQ(LoadFrom(store, PutSami("ko.smi", "<SYNC Start=1><P Class=KRCC>\xbe\xc8\xb3\xe7 \xc0\xda\xb8\xb7\n")), 1);
  EXPECT_EQ(Dump(store, 0), L"1:안녕 자막|");
}

TEST(SamiReader, ReadsUtf8WhenTheFileBeginsWithItsMark) {
  TCaptionStore store;
  // "안녕 자막" in UTF-8: with the mark it is decoded as UTF-8, and the mark
  // itself is no text; the same bytes without it stay in the ANSI code page.
  const std::string utf8 = "\xec\x95\x88\xeb\x85\x95 \xec\x9e\x90\xeb\xa7\x89";
  ASSERT_EQ(LoadFrom(store, PutSami("utf8.smi", "\xEF\xBB\xBF<SAMI><SYNC Start=1><P Class=KRCC>" + utf8 + "\n")), 1);
  EXPECT_EQ(Dump(store, 0), L"1:안녕 자막|");
  ASSERT_EQ(LoadFrom(store, PutSami("plain.smi", "<SYNC Start=1><P Class=KRCC>" + utf8 + "\n")), 1);
  // Only the difference is checked, since the characters that come out depend on the ANSI code
  // page.
  EXPECT_NE(Dump(store, 0), L"1:안녕 자막|");
}

class CaptionStoreTest : public ::testing::Test {
 protected:
  // Puts a caption straight into a list without sorting, so a test must add the captions of one
  // list in rising order of start. The text is copied with new[] because the store frees it with
  // delete[].
  void Add(int list, int start, const wchar_t* text, COLORREF color = 0) {
    wchar_t* copy = new wchar_t[wcslen(text) + 1];
    wcscpy(copy, text);
    store.GetList(list)->AddTail(new TCaptionInfo{start, copy, color});
  }
  TCaptionStore store;
};

TEST_F(CaptionStoreTest, CursorFollowsSeeksBothWays) {
  for (int t = 1000; t <= 10000; t += 1000) Add(0, t, std::to_wstring(t).c_str());
  // The first lookup has no cursor and walks from the head to 9000; the next walks back from there
  // to 2000, and 2999 stays on it.
  EXPECT_EQ(TextOf(store.FindCaption(0, 9500, 0)), L"9000");
  EXPECT_EQ(TextOf(store.FindCaption(0, 2100, 0)), L"2000");
  EXPECT_EQ(TextOf(store.FindCaption(0, 2999, 0)), L"2000");
  // Stepping back past the first caption finds nothing and drops the cursor, so the lookup at 7000
  // starts from the head again.
  EXPECT_EQ(TextOf(store.FindCaption(0, 500, 0)), L"<none>");
  EXPECT_EQ(TextOf(store.FindCaption(0, 7000, 0)), L"7000");
  store.ResetCursors();
  EXPECT_EQ(TextOf(store.FindCaption(0, 4000, 0)), L"4000");
}

TEST_F(CaptionStoreTest, NegativeIntervalEnds) {
  // With a lead of minus half a second the walk could step between these
  // two captions for ever; a negative interval counts as none.
  Add(0, 1000, L"a");
  Add(0, 1200, L"b");
  EXPECT_EQ(TextOf(store.FindCaption(0, 1100, 500)), L"a");
  // A lead of -500 would give the limit 1100: the caption at 1200 is then too late and the walk
  // steps back, yet 1600 is past 1200 and sends it forward again. With no lead the limit is 1600
  // and "b" is found.
  EXPECT_EQ(TextOf(store.FindCaption(0, 1600, -1000)), L"b");
}

// One variable carries the shown caption from step to step, as the result depends on it. At 500
// the limit is 750, so nothing shows yet; 1500 is still the first caption; going back to 0 must
// also null the variable.
TEST_F(CaptionStoreTest, SelectCaptionReportsWhatToDraw) {
  Add(0, 1000, L"one");
  Add(0, 2000, L"two");
  TCaptionInfo* current = nullptr;
  EXPECT_EQ(SelectCaption(&store, 0, 500, 500, &current), SUBTITLE_CLEAR);
  EXPECT_EQ(SelectCaption(&store, 0, 1000, 500, &current), SUBTITLE_DRAW);
  EXPECT_EQ(TextOf(current), L"one");
  EXPECT_EQ(SelectCaption(&store, 0, 1500, 500, &current), SUBTITLE_UNCHANGED);
  EXPECT_EQ(SelectCaption(&store, 0, 2000, 500, &current), SUBTITLE_DRAW);
  EXPECT_EQ(TextOf(current), L"two");
  EXPECT_EQ(SelectCaption(&store, 0, 0, 500, &current), SUBTITLE_CLEAR);
  EXPECT_EQ(current, nullptr);
}

TEST_F(CaptionStoreTest, MergeJoinsLanguagesInListOrder) {
  Add(0, 1000, L"안녕");
  Add(0, 3000, L"");
  Add(1, 1000, L"Hello", 0x00FF00);
  Add(1, 3000, L"");
  // The trailing line feeds are cut from the end of the merged text. List 2 has no captions and
  // so, unlike an empty text, takes no line.
  Add(3, 1000, L"third\n\n");
  TCaptionInfo merged{0, nullptr, 0};
  // Nothing is due at 0, and the clear also empties the remembered text of the process. The draw
  // expected next therefore does not depend on tests that ran earlier.
  EXPECT_EQ(MergeCaptions(&store, 0, 500, &merged), SUBTITLE_CLEAR);
  EXPECT_EQ(MergeCaptions(&store, 1000, 500, &merged), SUBTITLE_DRAW);
  EXPECT_EQ(TextOf(&merged), L"안녕\nHello\nthird");
  EXPECT_EQ(merged.color, 0x00FF00u);  // the first nonzero colour
  EXPECT_EQ(MergeCaptions(&store, 1500, 500, &merged), SUBTITLE_UNCHANGED);
  // Empty texts still take their line: the lines keep their order.
  EXPECT_EQ(MergeCaptions(&store, 3000, 500, &merged), SUBTITLE_DRAW);
  // Lists 0 and 1 give empty texts at 3000, while list 3 still shows its caption from 1000.
  EXPECT_EQ(TextOf(&merged), L"\n\nthird");
  delete[] merged.text;
}

TEST_F(CaptionStoreTest, MergeClearsWhenEveryTextIsEmptyAndIgnoresCase) {
  Add(0, 1000, L"Text");
  Add(0, 2000, L"");
  Add(0, 3000, L"TEXT");
  TCaptionInfo merged{0, nullptr, 0};
  EXPECT_EQ(MergeCaptions(&store, 1000, 0, &merged), SUBTITLE_DRAW);
  // The lookup skips the caption at 2000, so the merge at 3000 is compared with the "Text" drawn
  // before.
  EXPECT_EQ(MergeCaptions(&store, 3000, 0, &merged), SUBTITLE_UNCHANGED);  // same text, other case
  EXPECT_EQ(MergeCaptions(&store, 2000, 0, &merged), SUBTITLE_CLEAR);
  EXPECT_EQ(MergeCaptions(&store, 3000, 0, &merged), SUBTITLE_DRAW);  // forgotten by the clear
  delete[] merged.text;
}

TEST_F(CaptionStoreTest, MergeComparesLongTextsOverTheirStart) {
  // The two texts agree in their first 300 characters and only the first 256 are compared, so the
  // added "b" goes unnoticed.
  std::wstring longText(300, L'a');
  Add(0, 1000, longText.c_str());
  Add(0, 2000, (longText + L"b").c_str());
  TCaptionInfo merged{0, nullptr, 0};
  EXPECT_EQ(MergeCaptions(&store, 0, 0, &merged), SUBTITLE_CLEAR);
  EXPECT_EQ(MergeCaptions(&store, 1000, 0, &merged), SUBTITLE_DRAW);
  EXPECT_EQ(wcslen(merged.text), 300u);
  EXPECT_EQ(MergeCaptions(&store, 2000, 0, &merged), SUBTITLE_UNCHANGED);  // differs after 256
  delete[] merged.text;
}

TEST(CaptionPosition, SubtractsSyncOffsetNeverBelowZero) {
  EXPECT_EQ(CaptionPosition(2750, 2000), 750);
  EXPECT_EQ(CaptionPosition(1000, 2000), 0);
  EXPECT_EQ(CaptionPosition(1000, -500), 1500);
  EXPECT_EQ(CaptionPosition(INT32_MAX, -10), INT32_MAX);
  // The difference is -4294967295, which only a 64-bit subtraction can hold before it is raised to
  // 0.
  EXPECT_EQ(CaptionPosition(INT32_MIN, INT32_MAX), 0);
  // A caption at 1000 shows at 2750 with a 2000 ms offset (interval 500).
  TCaptionStore store;
  ASSERT_EQ(LoadFrom(store, PutSami("sync.smi", kThreeCaptions)), 1);
  // 2750 - 2000 = 750, and half the interval brings the limit to 1000, the start of the first
  // caption.
  EXPECT_EQ(TextOf(store.FindCaption(0, CaptionPosition(2750, 2000), 500)), L"Hello");
}

}  // namespace
