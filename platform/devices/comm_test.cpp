// "COMn:" through the platform's calls: mapping, open rules, presence.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pl_object.h"

#include "pl_serial_host.h"
#include "pty_testing.h"

namespace {

// Gives each test its own pty, mapped to COM7: before the body runs. The mapping takes precedence
// over the config file, and the empty path in TearDown erases it before the pty member is
// destroyed, so no later test finds COM7: pointing at a closed pty.
class CommPort : public ::testing::Test {
 protected:
  void SetUp() override { pl_comm_map_port(L"COM7:", pty.path); }
  void TearDown() override { pl_comm_map_port(L"COM7:", ""); }
  TestPty pty;
};

TEST_F(CommPort, OpenConfigureTalk) {
  HANDLE h = CreateFile(L"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Unshared: a second open fails, a presence check does not.
  EXPECT_EQ(CreateFile(L"COM7:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  // The presence check opens with access 0, and the driver returns such a context before it looks
  // at sharing or touches the line.
  EXPECT_TRUE(IsDevicePresent(L"COM7:"));

  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.BaudRate = CBR_115200;
  dcb.StopBits = TWOSTOPBITS;
  ASSERT_TRUE(SetCommState(h, &dcb));
  // Read into a second, zeroed struct, so the values compared must come from the driver and not
  // from what was just set.
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(back.BaudRate, (DWORD)CBR_115200);
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);
  // A rate the line cannot be set to must be refused, not rounded to a near one.
  dcb.BaudRate = 12345;
  EXPECT_FALSE(SetCommState(h, &dcb));

  // The first three values make a read return at once with whatever has arrived. The ReadFile
  // below therefore depends on WaitCommEvent having seen input first.
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 5000}, tb{};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  ASSERT_TRUE(GetCommTimeouts(h, &tb));
  EXPECT_EQ(tb.WriteTotalTimeoutConstant, 5000u);
  // The mask must be set before the wait, since it selects the events that WaitCommEvent reports.
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
  DWORD mask = 0;
  ASSERT_TRUE(GetCommMask(h, &mask));
  EXPECT_EQ(mask, (DWORD)EV_RXCHAR);

  ASSERT_TRUE(pty.Send("RING\r\n"));
  DWORD event = 0;
  ASSERT_TRUE(WaitCommEvent(h, &event, nullptr));
  EXPECT_EQ(event, (DWORD)EV_RXCHAR);
  char buf[32];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "RING\r\n");
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "ATA\r", 4, &written, nullptr));
  EXPECT_EQ(pty.Receive(4), "ATA\r");
  EXPECT_TRUE(EscapeCommFunction(h, SETDTR));
  EXPECT_TRUE(SetupComm(h, 512, 512));
  DWORD status = 0;
  EXPECT_TRUE(GetCommModemStatus(h, &status));
  ASSERT_TRUE(CloseHandle(h));

  // Closed: it can be opened again.
  h = CreateFile(L"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The first handle was unshared, so this open succeeds only because CloseHandle brought the
  // driver's count of open lines back to zero.
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// The wait is ended by clearing the event mask; the port handle itself is closed only after the
// thread has finished. If the wait were not woken, the test would hang, as both waits here are
// infinite.
TEST_F(CommPort, CloseWakesAWaitOnAnotherThread) {
  HANDLE h = CreateFile(L"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
  HANDLE started = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  struct Arg {
    HANDLE h, started;
    BOOL result;
  } arg{h, started, TRUE};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Arg*>(p);
        // Signalled just before the wait, so the main thread knows only that the wait is about to
        // start, not that it has begun.
        SetEvent(a->started);
        DWORD ev;
        a->result = WaitCommEvent(a->h, &ev, nullptr);
        return 0;
      },
      &arg, 0, nullptr);
  WaitForSingleObject(started, INFINITE);
  SetCommMask(h, 0);  // wakes the wait whether or not it has begun
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  CloseHandle(t);
  CloseHandle(started);
  CloseHandle(h);
}

TEST(CommConfig, MappingFromTheConfigFileAndAbsentPorts) {
  // Neither a mapping nor a config line names COM5: yet, so its path is empty and the open fails.
  EXPECT_FALSE(IsDevicePresent(L"COM5:"));
  EXPECT_EQ(CreateFile(L"COM5:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  TestPty pty;
  std::string dir = pl_root_dir() + "/config";
  std::filesystem::create_directories(dir);
  {
    // The inner block closes the file, so its text is on disk before the first lookup reads it.
    std::ofstream f(dir + "/serial");
    f << "# modem and pay device\n";
    // Lower case, extra spaces and a trailing comment are deliberate: the lookup cuts the line at
    // '#', splits it on blanks and compares the name in upper case.
    f << "com5:  " << pty.path << "   # the modem\n";
    f << "COM6: /nonexistent/tty\n";
  }
  EXPECT_EQ(pl_comm_port_path(L"COM5:"), pty.path);
  EXPECT_TRUE(IsDevicePresent(L"COM5:"));
  // COM6: has an entry, but its host path does not exist, so being listed is not enough to be
  // present.
  EXPECT_FALSE(IsDevicePresent(L"COM6:"));
  HANDLE h = CreateFile(L"COM5:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  std::remove((dir + "/serial").c_str());
  // The config file is read again on each lookup, so removing it takes effect at once.
  EXPECT_FALSE(IsDevicePresent(L"COM5:"));
}

// A line in the run folder (a simulator's link) is this device's only while
// its owner record names a living process and this very folder: a link left
// by a simulator that died, or copied with a running root, is no line.
TEST(CommConfig, ALinkInTheRunFolderIsALineOnlyWhileItsPublisherLives) {
  TestPty pty;
  std::string run = pl_run_dir(), link = run + "/line.tty";
  std::filesystem::create_directories(pl_root_dir() + "/config");
  std::filesystem::create_directories(run);
  // The path is relative, so it is resolved against the root folder and must lead to the link made
  // below. The temporary stream closes at the end of the statement, which writes the line out.
  std::ofstream(pl_root_dir() + "/config/serial") << "COM5: run/line.tty\n";
  // symlink fails if the name exists, so a link left by an earlier run is removed first.
  std::remove(link.c_str());
  ASSERT_EQ(symlink(pty.path.c_str(), link.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat(run.c_str(), &st), 0);
  // Device and inode identify the folder itself, so a copy of it elsewhere does not match; the
  // format is the one PublishedLine compares with.
  std::string folder =
      std::to_string((unsigned long long)st.st_dev) + ":" + std::to_string((unsigned long long)st.st_ino);
  // The start time goes with the pid because a pid can be reused: the third case below has a
  // living pid but the wrong start, and is refused.
  std::string self = std::to_string(getpid()) + " " + std::to_string(pl_process_start(getpid()));
  // Yields a pid that belonged to a real process and is now free: the child ends at once, and
  // waitpid reaps it so that no zombie keeps the pid. _exit leaves the test program's exit
  // handlers and buffers alone in the child.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const struct {
    const char* name;
    std::string owner;  // "" : no record
    bool line;
  } cases[] = {
      {"no owner record", "", false},
      {"an ended publisher", std::to_string(dead) + " 12345 " + folder, false},
      {"a living process of another start", std::to_string(getpid()) + " 1 " + folder, false},
      {"another folder (a copied root)", self + " 1:2", false},
      {"its living publisher in this folder", self + " " + folder, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the record of the case before, so that an empty owner really means no file.
    std::remove((link + ".owner").c_str());
    if (!c.owner.empty()) std::ofstream(link + ".owner") << c.owner << "\n";
    HANDLE h = CreateFile(L"COM5:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.line);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD n = 0;
      // A successful open is not enough; the bytes must come out at the pty the link points to.
      EXPECT_TRUE(WriteFile(h, "AT\r", 3, &n, nullptr));
      EXPECT_EQ(pty.Receive(3), "AT\r");
      CloseHandle(h);
    } else {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_DEV_NOT_EXIST);
    }
  }
  // The config line must go too, or COM5: would stay mapped for other tests, such as the one above
  // that expects it to be absent at first.
  std::remove((link + ".owner").c_str());
  std::remove(link.c_str());
  std::remove((pl_root_dir() + "/config/serial").c_str());
}

// An event is a valid handle but has no serial driver behind it, so the comm calls must refuse it
// with an error instead of treating it as a port.
TEST(CommConfig, CommCallsOnOtherHandlesFail) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  DCB dcb{};
  EXPECT_FALSE(GetCommState(e, &dcb));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  CloseHandle(e);
}

}  // namespace
