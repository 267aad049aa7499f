// The factory test in a booted terminal (ten terminal seconds a host
// second): started as the self-diagnosis menu starts it, it sends a short
// message typed on the screen to the modem simulator, and shows a message
// the modem receives.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

const wchar_t* const kQuaddlePath = L"\\ResidentFlash\\Programs\\Files\\quaddle.exe";

// Everything the factory test printed so far.
std::string QuaddleLog() {
  std::string all;
  for (const char* name : {"Quaddle", "quaddle"}) all += termtest::ReadHostFile(pl_run_dir() + "/log/" + name + ".log");
  return all;
}

std::string Hex(const std::string& text) {
  std::string out;
  char b[3];
  for (unsigned char c : text) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

class QuaddleTerminal : public ::testing::Test {
 protected:
  static inline PlWindowInfo dialog{};

  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(BootRestrictedTerminal());
    // The call program comes up on its start timer.
    ASSERT_TRUE(Eventually([] { return Foreground(L"Tambor"); }, 60));

    // Started as the self-diagnosis menu starts it: the shell's execute call.
    SHELLEXECUTEINFO sei{};
    sei.cbSize = sizeof sei;
    sei.lpVerb = L"open";
    sei.lpFile = kQuaddlePath;
    sei.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteEx(&sei));
    ASSERT_TRUE(Eventually([] { return Foreground(L"Quaddle(1.31)"); }));
    ASSERT_TRUE(Window(L"Quaddle(1.31)", &dialog));
  }
  static void TearDownTestSuite() { termtest::RunTool("stop"); }

  // Taps the centre of the control at x, y, cx, cy dialog units.
  static void TapControl(int x, int y, int cx, int cy) {
    int px = dialog.rect.left + ((2 * x + cx) * 7 + 4) / 8;
    int py = dialog.rect.top + 24 + ((2 * y + cy) * 11 + 8) / 16;
    ASSERT_TRUE(pl_ws_tap(px, py));
  }
  static void Type(const std::string& text) {
    for (char c : text) {
      UINT vk = c >= 'a' && c <= 'z' ? static_cast<UINT>(c - 'a' + 'A') : static_cast<UINT>(c);
      ASSERT_TRUE(pl_ws_key(vk, true));
      ASSERT_TRUE(pl_ws_key(vk, false));
    }
  }
  // Types number and text into their boxes and presses "Send MSG".
  static void SendMessage(const std::string& number, const std::string& text) {
    TapControl(46, 27, 96, 13);  // the number
    Type(number);
    TapControl(46, 42, 196, 51);  // the message box, emptied first
    for (int i = 0; i < 320; ++i) {
      ASSERT_TRUE(pl_ws_key(VK_BACK, true));
      ASSERT_TRUE(pl_ws_key(VK_BACK, false));
    }
    Type(text);
    TapControl(250, 11, 45, 14);  // "Send MSG"
  }
};

TEST_F(QuaddleTerminal, SendMsgReachesTheModem) {
  const std::string text = "factory test message";
  SendMessage("01055556666", text);
  EXPECT_TRUE(Eventually([&] { return Sim("sent").find(Hex(text)) != std::string::npos; })) << Sim("sent");
  EXPECT_NE(Sim("sent").find("1050556566F6"), std::string::npos) << Sim("sent");  // the number's semi-octets
}

TEST_F(QuaddleTerminal, IncomingMessageIsReadOut) {
  ASSERT_EQ(Sim("sms 01077778888 hello quaddle").rfind("OK", 0), 0u);
  EXPECT_TRUE(Eventually([] { return QuaddleLog().find("] [01077778888] : hello quaddle\n") != std::string::npos; }))
      << QuaddleLog();
}

// A text longer than one message: the Agent sends what fits its message.
TEST_F(QuaddleTerminal, LongTextIsSentCut) {
  std::string text;
  while (text.size() < 200) text += "long text ";
  SendMessage("01055556666", text);
  EXPECT_TRUE(Eventually([&] { return Sim("sent").find(Hex(text.substr(0, 80))) != std::string::npos; }))
      << Sim("sent") << "\n"
      << QuaddleLog();
}

}  // namespace
