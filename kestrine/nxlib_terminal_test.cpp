// The control tool's `tuner signal` reaching the tuner library: each
// reception word gives the driver's SNR the library reads, and a word the
// tool does not know is refused.
#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "nx3420_driver.h"
#include "pl_platform.h"
#include "scratch_root.h"
#include "sim_tuner.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

class TunerTerminal : public ::testing::Test {
 protected:
  // The tool changes the tuner of a running terminal: one with the shell
  // only, so that no player of its own takes the tool's statements.
  static void SetUpTestSuite() {
    ASSERT_TRUE(scratch::reset());
    ASSERT_EQ(termtest::RunTool("init").code, 0);
    std::ofstream(pl_root_dir() + "/config/terminal", std::ios::app) << "programs=0\n";
    termtest::ToolResult boot = termtest::RunTool("boot");
    ASSERT_EQ(boot.code, 0) << boot.out;
  }
  static void TearDownTestSuite() { termtest::RunTool("stop"); }
};

TEST_F(TunerTerminal, TunerSignalReachesTheTunerLibrary) {
  SimTuner tuner;
  sim_tuner_install(&tuner);
  ASSERT_EQ(libnx3420_init(), 1);
  const struct {
    const char* word;
    uint32_t snr;
  } cases[] = {{"weak", 7}, {"lost", 0}, {"good", 30}};
  for (const auto& c : cases) {
    Tool(std::string("tuner signal ") + c.word);
    NxRfInfo rf = {};
    ASSERT_EQ(libnx3420_get_rf_info(&rf, sizeof rf), 1);
    EXPECT_EQ(rf.snr, c.snr) << c.word;
  }
  sim_tuner_install(nullptr);
  EXPECT_EQ(termtest::RunTool("tuner signal loud").code, 2);
}

}  // namespace
