// Named objects shared by the programs of one device root: mutexes with
// their owner's death, events, semaphores and file mappings across processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "pl_platform.h"
#include "windows.h"

namespace {

// A child program: runs body, exits with its result.
template <class Fn>
pid_t spawn(Fn body) {
  // The child works on its own copy of what body captures, so its verdict can reach the parent
  // only through a pipe or the exit code. _exit skips static destructors and exit handlers, which
  // would otherwise run a second time in the copy of the test program.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Values from 100 up mean the child did not exit by itself: a child killed by SIGKILL (9) gives
  // 109, so a crash cannot pass for one of the small codes the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// One-byte messages between parent and child.
struct Pipe {
  // fd[0] is the read end and fd[1] the write end. After the fork both processes hold both ends,
  // so a recv waits for a byte and each one needs a matching send.
  int fd[2];
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    close(fd[0]);
    close(fd[1]);
  }
  void send(char c) { EXPECT_EQ(write(fd[1], &c, 1), 1); }
  char recv() {
    char c = 0;
    return read(fd[0], &c, 1) == 1 ? c : 0;
  }
};

}  // namespace

TEST(NamedMutex, SecondInstanceSeesTheFirst) {
  // One pipe for each direction, since with a single one a process could read back its own byte.
  Pipe up, down;
  pid_t child = spawn([&] {
    // The program's single-instance guard: create owned, release, keep the handle.
    HANDLE m = CreateMutex(nullptr, TRUE, L"Launcher");
    if (!m || GetLastError() != ERROR_SUCCESS) return 1;
    ReleaseMutex(m);
    up.send('R');
    down.recv();
    CloseHandle(m);
    up.send('C');
    down.recv();
    return 0;
  });
  ASSERT_EQ(up.recv(), 'R');
  // Asking for ownership of an existing mutex does not grant it. The wait below takes it, and a
  // single release gives it back.
  HANDLE m = CreateMutex(nullptr, TRUE, L"Launcher");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(m, 0), (DWORD)WAIT_OBJECT_0);  // released by its creator
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
  // The parent has closed its handle by now, so the child's close drops the last one. The reply
  // 'C' proves that happened before the name is created again.
  down.send('x');
  ASSERT_EQ(up.recv(), 'C');
  // Nobody holds the name any more: a new creator makes it afresh.
  m = CreateMutex(nullptr, FALSE, L"Launcher");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  CloseHandle(m);
  down.send('x');
  EXPECT_EQ(exit_code(child), 0);
}

TEST(NamedMutex, KilledOwnerAbandonsItToTheWaiter) {
  Pipe up;
  pid_t child = spawn([&] {
    HANDLE m = CreateMutex(nullptr, TRUE, L"KESTRINE");
    // 'O' is sent only if the child made the mutex itself and so owns it; an existing one would
    // give 'E' and stop the test.
    up.send(m && GetLastError() == ERROR_SUCCESS ? 'O' : 'E');
    pause();
    return 0;
  });
  ASSERT_EQ(up.recv(), 'O');
  HANDLE m = CreateMutex(nullptr, FALSE, L"KESTRINE");
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  // A zero timeout probes the mutex without blocking while the child, asleep in pause, still owns
  // it.
  EXPECT_EQ(WaitForSingleObject(m, 0), (DWORD)WAIT_TIMEOUT);
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_OWNER);
  // SIGKILL cannot be caught, so the child gets no chance to release the mutex or close its
  // handle.
  kill(child, SIGKILL);
  // The waiter learns of the death by itself (the child is not reaped yet).
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), (DWORD)WAIT_ABANDONED);
  // The abandoned wait already gave ownership, so this one raises the count to 2 and two releases
  // must follow.
  EXPECT_EQ(WaitForSingleObject(m, 0), (DWORD)WAIT_OBJECT_0);  // now owned, recursively
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  exit_code(child);
  CloseHandle(m);
}

TEST(NamedMutex, KilledOwnerLeavesTheNameFree) {
  Pipe up;
  pid_t child = spawn([&] {
    HANDLE m = CreateMutex(nullptr, TRUE, L"_Lintor_");
    up.send(m ? 'O' : 'E');
    pause();
    return 0;
  });
  ASSERT_EQ(up.recv(), 'O');
  kill(child, SIGKILL);
  // Reaping first makes sure the process is gone. The parent held no handle meanwhile, so the
  // create below must find a fresh name, not an abandoned mutex.
  exit_code(child);
  HANDLE m = CreateMutex(nullptr, TRUE, L"_Lintor_");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(NamedEvent, SetInOneProgramWakesAnother) {
  Pipe up;
  pid_t child = spawn([&] {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, L"Nx3420EventH0");
    // Sent after the event exists, so the parent's OpenEvent finds it. The child need not be
    // waiting yet: an auto-reset event stays set until a wait takes it.
    up.send('W');
    DWORD r = WaitForSingleObject(e, INFINITE);
    DWORD data = GetEventData(e);
    return r == WAIT_OBJECT_0 && data == 42 ? 0 : 1;
  });
  ASSERT_EQ(up.recv(), 'W');
  HANDLE e = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Nx3420EventH0");
  ASSERT_NE(e, nullptr);
  // The data goes in before the event is set, because the child may wake and read it at once.
  EXPECT_TRUE(SetEventData(e, 42));
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(exit_code(child), 0);
  // The child's wait took the auto-reset event.
  EXPECT_EQ(WaitForSingleObject(e, 0), (DWORD)WAIT_TIMEOUT);
  CloseHandle(e);
  // The child has exited and this was the last handle, so the name is gone.
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Nx3420EventH0"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST(NamedEvent, WaitMixesLocalAndSharedObjects) {
  HANDLE local = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE shared = CreateEvent(nullptr, TRUE, FALSE, L"mixed_shared");
  HANDLE both[2] = {local, shared};
  pid_t child = spawn([&] {
    HANDLE e = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"mixed_shared");
    return e && SetEvent(e) ? 0 : 1;
  });
  // The result names the second entry, the shared event. It is manual-reset, so it stays set for
  // the two wait-for-all calls below, of which the first fails because local is still unset.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), (DWORD)WAIT_OBJECT_0 + 1);
  EXPECT_EQ(exit_code(child), 0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), (DWORD)WAIT_TIMEOUT);
  SetEvent(local);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), (DWORD)WAIT_OBJECT_0);
  // Names are one namespace for all kinds.
  EXPECT_EQ(CreateMutex(nullptr, FALSE, L"mixed_shared"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  CloseHandle(local);
  CloseHandle(shared);
}

TEST(NamedEvent, LocalChangeWakesAWaitThatIncludesSharedObjects) {
  // Static, because a lambda converted to a thread procedure cannot capture locals.
  static HANDLE objs[2];
  objs[0] = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  objs[1] = CreateEvent(nullptr, FALSE, FALSE, L"mixed_local_wake");
  DWORD tid = 0;
  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return WaitForMultipleObjects(2, objs, FALSE, INFINITE); }, nullptr, 0, &tid);
  // Until the waiter sleeps in its wait (the host shows it as 'S').
  std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (;;) {
    std::ifstream f(stat);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The state letter stands two places after the parenthesis that closes the thread name: in "12
    // (x) S" these are positions 5 and 7. The search runs from the end because the name may itself
    // contain a parenthesis.
    size_t close = all.rfind(')');
    if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S') break;
    std::this_thread::yield();
  }
  // Had this come before the waiter slept, the wait would have found the event already set and no
  // wake-up would be tested.
  SetEvent(objs[0]);  // a local event, set from this program
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), (DWORD)WAIT_OBJECT_0);
  // 99 is no result of this wait, so a failed exit code query cannot pass for index 0.
  DWORD code = 99;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, (DWORD)WAIT_OBJECT_0);
  for (HANDLE h : {t, objs[0], objs[1]}) CloseHandle(h);
}

TEST(NamedSemaphore, CountsAcrossPrograms) {
  HANDLE s = CreateSemaphore(nullptr, 0, 3, L"named_sem");
  pid_t child = spawn([&] {
    HANDLE c = CreateSemaphore(nullptr, 0, 3, L"named_sem");
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    LONG prev = -1;
    // The first release lifts the count from 0 to 2. A second would make 4, above the maximum of
    // 3, so it must fail and add nothing, which leaves exactly two waits for the parent to win.
    return ReleaseSemaphore(c, 2, &prev) && prev == 0 && !ReleaseSemaphore(c, 2, nullptr) ? 0 : 2;
  });
  EXPECT_EQ(exit_code(child), 0);
  EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_TIMEOUT);
  CloseHandle(s);
}

TEST(FileMapping, NamedMappingIsSharedMemory) {
  HANDLE m = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3 * 4096, L"Nx3420Stream0");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  // A length of 0 maps everything from the offset to the end, here all three pages.
  auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  strcpy(view + 4096, "from parent");
  pid_t child = spawn([&] {
    HANDLE c = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3 * 4096, L"Nx3420Stream0");
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    // The child maps only the second page, so its v and the parent's view + 4096 are the same
    // memory at different addresses.
    auto* v = static_cast<char*>(MapViewOfFile(c, FILE_MAP_WRITE, 0, 4096, 4096));
    if (!v || strcmp(v, "from parent") != 0) return 2;
    strcpy(v, "from child");
    return 0;
  });
  // Waiting for the exit also orders the child's write before the parent's read.
  EXPECT_EQ(exit_code(child), 0);
  EXPECT_STREQ(view + 4096, "from child");
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 100, 0), nullptr);  // not page aligned
  // Four pages are asked of a three-page mapping.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 4 * 4096), nullptr);
  EXPECT_TRUE(CloseHandle(m));
  // The view keeps the mapping alive after its handle is closed.
  strcpy(view, "still mapped");
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view));
  // With the handle and the view gone no mapping of this name is left to open, and a new one
  // without a file needs a size.
  EXPECT_EQ(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, L"Nx3420Stream0"), nullptr);
  EXPECT_EQ(CreateFileMapping(nullptr, nullptr, PAGE_READWRITE, 0, 10, nullptr), nullptr);
  HANDLE anon = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 10, nullptr);
  ASSERT_NE(anon, nullptr);
  // A view may not ask for more access than the mapping's own protection gives.
  EXPECT_EQ(MapViewOfFile(anon, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  CloseHandle(anon);
}
