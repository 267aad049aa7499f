/*
 * Runs SafeCopyFile against a real file tree while one chosen file operation is made to fail, then
 * compares the target, ".old" and ".new" with a table. The fixture clears faults and empties the
 * tree around each case, so cases don't depend on each other. Two plain tests reuse that setup for
 * leftovers and for the small helpers.
 */
#include "safe_copy.h"

#include <gtest/gtest.h>
#include <pl_platform.h>

#include "tree_testing.h"

namespace {

using testtree::Exists;
using testtree::ReadText;
using testtree::WriteText;

const wchar_t* const kSource = L"\\Wendix\\Zorkel\\Map\\a.dat";
const wchar_t* const kTarget = L"\\ResidentFlash\\Zorkel\\Map\\a.dat";

// One failing step of a safe copy, and what flash holds afterwards.
struct FaultCase {
  const char* name;
  const char* op;
  // Counts calls to op from 1; 0 sets no fault.
  int nth;
  bool targetExists;
  BOOL result;
  const char* target;  // the target's content afterwards
  const char* old;     // "<target>.old" afterwards
  const char* fresh;   // "<target>.new" afterwards
};

// MoveFile 1 moves the target aside, 2 gives ".new" its name and 3 restores. DeleteFile 1 is the
// final removal of ".old", because the cleanup before it skips files that don't exist.
const FaultCase kFaults[] = {
    {"UpdatedNoFault", "", 0, true, TRUE, "new", "<missing>", "<missing>"},
    {"UpdatedCopyFails", "CopyFile", 1, true, FALSE, "old", "<missing>", "<missing>"},
    {"UpdatedStepAsideFails", "MoveFile", 1, true, FALSE, "old", "<missing>", "<missing>"},
    {"UpdatedTakeNameFails", "MoveFile", 2, true, FALSE, "old", "<missing>", "<missing>"},
    // Restore fails too: the old file waits as ".old" for the next boot.
    {"UpdatedRestoreFails", "MoveFile", 2, true, FALSE, "<missing>", "old", "<missing>"},
    {"UpdatedOldNotDeleted", "DeleteFile", 1, true, FALSE, "new", "old", "<missing>"},
    {"NewNoFault", "", 0, false, TRUE, "new", "<missing>", "<missing>"},
    {"NewCopyFails", "CopyFile", 1, false, FALSE, "<missing>", "<missing>", "<missing>"},
    {"NewMoveFails", "MoveFile", 1, false, FALSE, "<missing>", "<missing>", "new"},
};

class SafeCopyFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    // A fault still pending could hit the wipe or the writes that prepare the case.
    pl_fault_clear();
    testtree::WipeFileSystem();
  }
  void TearDown() override { pl_fault_clear(); }
};

TEST_P(SafeCopyFault, FlashKeepsAGoodCopy) {
  const FaultCase& c = GetParam();
  WriteText(kSource, "new");
  if (c.targetExists)
    WriteText(kTarget, "old");
  else
    testtree::MakeFolders(L"\\ResidentFlash\\Zorkel\\Map");
  // The last argument is true just for the restore case, where the third MoveFile must fail after
  // the second.
  if (c.nth) pl_fault_set(c.op, c.nth, ERROR_DISK_FULL, std::string(c.name) == "UpdatedRestoreFails");
  EXPECT_EQ(SafeCopyFile(kSource, kTarget), c.result);
  // Cleared before the reads, so that they show what the copy left behind.
  pl_fault_clear();
  std::wstring target = kTarget;
  EXPECT_EQ(ReadText(target), c.target);
  EXPECT_EQ(ReadText(target + L".old"), c.old);
  EXPECT_EQ(ReadText(target + L".new"), c.fresh);
  EXPECT_EQ(ReadText(kSource), "new");
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeCopyFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A suite can't mix TEST_P and TEST_F, so the unparameterised tests get their own class.
class SafeCopyTest : public SafeCopyFault {};

TEST_F(SafeCopyTest, RetryAfterLeftoversSucceeds) {
  WriteText(kSource, "new");
  WriteText(kTarget, "old");
  WriteText(std::wstring(kTarget) + L".old", "older");
  WriteText(std::wstring(kTarget) + L".new", "partial");
  EXPECT_TRUE(SafeCopyFile(kSource, kTarget));
  EXPECT_EQ(ReadText(kTarget), "new");
  EXPECT_FALSE(Exists(std::wstring(kTarget) + L".old"));
  EXPECT_FALSE(Exists(std::wstring(kTarget) + L".new"));
}

TEST_F(SafeCopyTest, HelpersActOnlyOnWhatExists) {
  EXPECT_FALSE(SafeDeleteFile(kTarget));
  EXPECT_FALSE(SafeCopyIfExists(kSource, kTarget));
  WriteText(kSource, "s");
  testtree::MakeFolders(L"\\ResidentFlash\\Zorkel\\Map");
  EXPECT_TRUE(SafeCopyIfExists(kSource, kTarget));
  EXPECT_TRUE(PathExists(kTarget));
  EXPECT_TRUE(SafeDeleteFile(kTarget));
  EXPECT_FALSE(PathExists(kTarget));
}

}  // namespace
