// Kernel objects, waits, threads and the clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "pl_platform.h"
#include "windows.h"

namespace {

// Restores the real-time clock after tests that switch it.
struct ClockGuard {
  ClockGuard() {}
  // Also runs when an ASSERT_ macro returns early from the test body, so a manual or scaled clock
  // does not leak into later tests. It does not undo SetLocalTime; a test that moves the date must
  // put it back itself.
  ~ClockGuard() {
    pl_clock_set_manual(false);
    pl_clock_set_scale(1.0);
  }
};

// One waiter's input and output. It lives on the test's stack while the thread holds a pointer to
// it, so the thread has to end before the test returns.
struct WaitArgs {
  HANDLE h;
  DWORD ms;
  // Starts at a value that is not a wait result expected here. WAIT_OBJECT_0 is 0, so starting at
  // zero would make a waiter that never ran look successful.
  std::atomic<DWORD> result{0xDEAD};
};

DWORD WINAPI waiter(LPVOID p) {
  auto* a = static_cast<WaitArgs*>(p);
  a->result = WaitForSingleObject(a->h, a->ms);
  return 0;
}

}  // namespace

TEST(Events, AutoResetReleasesOneWaiterPerSet) {
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(ev, nullptr);
  WaitArgs a{ev, INFINITE}, b{ev, INFINITE};
  HANDLE ta = CreateThread(nullptr, 0, waiter, &a, 0, nullptr);
  HANDLE tb = CreateThread(nullptr, 0, waiter, &b, 0, nullptr);
  HANDLE threads[2] = {ta, tb};
  // There is no need to know that the threads are already blocked: an auto-reset event stays
  // signalled until one wait takes it, so a thread that arrives late still finds it.
  ASSERT_TRUE(SetEvent(ev));
  // A thread handle is signalled when its thread ends, so the returned index tells which waiter
  // got the event, and 1 - first is the other one.
  DWORD first = WaitForMultipleObjects(2, threads, FALSE, INFINITE);
  ASSERT_LT(first, 2u);
  // Exactly one waiter went; the other still waits, and the event is reset.
  EXPECT_EQ(WaitForSingleObject(threads[1 - first], 0), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(ev, 0), (DWORD)WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(ev));
  // The thread that ended first still counts as signalled, so waiting for both again works. Once
  // this returns, both results have been stored.
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(a.result.load(), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(b.result.load(), (DWORD)WAIT_OBJECT_0);
  CloseHandle(ta);
  CloseHandle(tb);
  CloseHandle(ev);
}

TEST(Events, ManualResetStaysSignalledUntilReset) {
  HANDLE ev = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  // The event is created signalled, and two polls in a row succeed because a wait does not consume
  // a manual-reset event; an auto-reset one would time out on the second.
  EXPECT_EQ(WaitForSingleObject(ev, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ev, 0), (DWORD)WAIT_OBJECT_0);
  ResetEvent(ev);
  EXPECT_EQ(WaitForSingleObject(ev, 0), (DWORD)WAIT_TIMEOUT);
  SetEventData(ev, 42);
  EXPECT_EQ(GetEventData(ev), 42u);
  CloseHandle(ev);
}

TEST(Waits, MultipleObjectsAnyReportsLowestSignalledIndex) {
  HANDLE ev[3];
  for (auto& e : ev) e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Set in the order 2, 1, so that reporting 1 first can only come from the position in the array,
  // not from which event was signalled earlier. Each wait resets just the event it reports, which
  // leaves 2 for the second call and nothing for the third.
  SetEvent(ev[2]);
  SetEvent(ev[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), (DWORD)WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), (DWORD)WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), (DWORD)WAIT_TIMEOUT);
  for (auto& e : ev) CloseHandle(e);
}

TEST(Waits, WaitAllTakesNothingUntilAllAreSignalled) {
  HANDLE ev[2] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr)};
  HANDLE sem = CreateSemaphore(nullptr, 1, 1, nullptr);
  HANDLE all[3] = {ev[0], ev[1], sem};
  // The first event and the semaphore are ready, the second event is not. A wait that took objects
  // one by one would already have used up the semaphore's only count before failing.
  SetEvent(ev[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), (DWORD)WAIT_TIMEOUT);
  // Nothing was taken by the failed wait.
  EXPECT_EQ(WaitForSingleObject(sem, 0), (DWORD)WAIT_OBJECT_0);
  // Gives back the count that the check above took; without it the next wait for all would time
  // out. The first event needs no second SetEvent, as the failed wait left it signalled.
  ReleaseSemaphore(sem, 1, nullptr);
  SetEvent(ev[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), (DWORD)WAIT_OBJECT_0);
  // All were taken at once: auto-reset events reset, semaphore counted down.
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), (DWORD)WAIT_TIMEOUT);
  for (HANDLE h : all) CloseHandle(h);
}

TEST(Waits, BadArgumentsFailWithErrorNumbers) {
  HANDLE ev = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE bogus = (HANDLE)(uintptr_t)0x7777;
  HANDLE list[2] = {ev, bogus};
  SetLastError(0);
  // The event at index 0 is signalled and could satisfy the wait alone, so the failure shows that
  // a bad handle later in the list still decides the result.
  EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForMultipleObjects(0, list, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // One more than the 64 objects a wait may name. The array holds only two handles, so the count
  // has to be refused before the list is read.
  EXPECT_EQ(WaitForMultipleObjects(65, list, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(ev));
  // Nothing is created between the first close and the calls that reuse the old value, so it
  // cannot meanwhile have come to name a new object.
  EXPECT_FALSE(CloseHandle(ev));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(ev));
  EXPECT_FALSE(ReleaseMutex(nullptr));
  HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
  EXPECT_FALSE(SetEvent(mutex));  // wrong kind of object
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  CloseHandle(mutex);
}

TEST(Mutexes, RecursiveOwnershipAndNotOwner) {
  // Created already owned, which counts as one acquisition. The wait below makes it two, so two
  // releases succeed and the third finds no owner.
  HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), (DWORD)WAIT_OBJECT_0);  // recursive
  // Both start at the opposite of what is expected: 0 would mean the wait succeeded, and TRUE that
  // a thread which is not the owner could release.
  std::atomic<DWORD> other{0};
  std::atomic<BOOL> released{TRUE};
  // The attempt needs a thread of its own, because ownership belongs to a thread and the same wait
  // made here would simply succeed recursively.
  std::thread t([&] {
    other = WaitForSingleObject(m, 0);
    released = ReleaseMutex(m);
  });
  t.join();
  EXPECT_EQ(other.load(), (DWORD)WAIT_TIMEOUT);
  EXPECT_FALSE(released.load());
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_OWNER);
  CloseHandle(m);
}

TEST(Mutexes, OwnerThreadEndingAbandonsTheMutex) {
  HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
  // The thread takes the mutex and ends without releasing it. Its wait result becomes its exit
  // code, which proves below that it really was the owner.
  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject((HANDLE)p, 0); }, m, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), (DWORD)WAIT_OBJECT_0);
  DWORD code = 99;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, (DWORD)WAIT_OBJECT_0);
  // An abandoned wait still hands over ownership, which is why the release after it succeeds.
  EXPECT_EQ(WaitForSingleObject(m, 0), (DWORD)WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(t);
  CloseHandle(m);
}

TEST(Semaphores, CountAndMaximum) {
  HANDLE s = CreateSemaphore(nullptr, 0, 2, nullptr);
  LONG prev = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &prev));
  EXPECT_EQ(prev, 0);
  // The count is 2 of 2, so one more would make 3. The refused release must leave the count alone:
  // exactly two waits succeed afterwards and the third times out.
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_TIMEOUT);
  CloseHandle(s);
  EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
}

TEST(NamedObjects, SecondCreatorGetsAlreadyExists) {
  HANDLE a = CreateEvent(nullptr, TRUE, FALSE, L"kernel_test_event");
  ASSERT_NE(a, nullptr);
  // The last error is set on success too, since it is the only way for a caller to tell a new
  // object from an existing one; both cases return a valid handle.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  HANDLE b = CreateEvent(nullptr, TRUE, FALSE, L"kernel_test_event");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  SetEvent(a);
  // Signalled through one handle and seen through the other: both name the same object.
  EXPECT_EQ(WaitForSingleObject(b, 0), (DWORD)WAIT_OBJECT_0);
  HANDLE c = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"kernel_test_event");
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"kernel_test_no_such_event"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  // Names are one namespace: a mutex cannot take an event's name.
  EXPECT_EQ(CreateMutex(nullptr, FALSE, L"kernel_test_event"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);
}

TEST(Threads, ExitCodesSuspendAndPriorities) {
  DWORD id = 0;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        // Ends the thread at once, so the exit code is 7 and the return value 1 is never used.
        ExitThread(7);
        return 1;
      },
      nullptr, CREATE_SUSPENDED, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // The thread is still suspended and has run nothing, so these checks and the priority changes
  // below cannot race with its end.
  EXPECT_EQ(code, (DWORD)STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), (DWORD)WAIT_TIMEOUT);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_HIGHEST);
  // CE has 256 priorities, 0 being the most urgent, and the eight Win32 levels occupy the last
  // ones, 248 to 255. The highest named level is the second of them, hence 249; 256 is out of
  // range.
  EXPECT_EQ(CeGetThreadPriority(t), 249);
  EXPECT_TRUE(CeSetThreadPriority(t, 100));
  EXPECT_EQ(CeGetThreadPriority(t), 100);
  EXPECT_FALSE(CeSetThreadPriority(t, 256));
  // Returns the suspend count from before the call; going from 1 to 0 is what lets the thread run.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), (DWORD)WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(t);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(Threads, TerminateEndsABlockedThreadForItsWaiters) {
  struct Args {
    HANDLE mutex, ready, never;
  } args{CreateMutex(nullptr, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr),
         CreateEvent(nullptr, TRUE, FALSE, nullptr)};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        WaitForSingleObject(a->mutex, INFINITE);
        // Signalled only after the mutex is taken, so the terminate call surely hits a thread that
        // owns it.
        SetEvent(a->ready);
        WaitForSingleObject(a->never, INFINITE);
        return 1;
      },
      &args, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(args.ready, INFINITE), (DWORD)WAIT_OBJECT_0);
  EXPECT_TRUE(TerminateThread(t, 9));
  // A zero timeout suffices: the thread must count as ended by the time TerminateThread returns.
  EXPECT_EQ(WaitForSingleObject(t, 0), (DWORD)WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(WaitForSingleObject(args.mutex, 0), (DWORD)WAIT_ABANDONED);
  ReleaseMutex(args.mutex);
  for (HANDLE h : {t, args.mutex, args.ready, args.never}) CloseHandle(h);
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));  // pseudo handles close quietly
}

TEST(Threads, LastErrorIsPerThread) {
  SetLastError(1234);
  std::thread t([] { SetLastError(5); });
  t.join();
  EXPECT_EQ(GetLastError(), 1234u);
}

// The host sees the names (ps, perf): at most 15 characters, own thread or
// another by its handle; an ended thread cannot be named.
TEST(Threads, DescriptionNamesTheHostThread) {
  // Reads the name from the kernel's per-thread comm file, dropping the newline that ends it. It
  // returns an empty string when the file cannot be opened, so a missing thread simply compares
  // unequal.
  auto hostName = [](DWORD tid) {
    char name[32] = {};
    FILE* f = fopen(("/proc/self/task/" + std::to_string(tid) + "/comm").c_str(), "r");
    if (f) {
      if (!fgets(name, sizeof name, f)) name[0] = 0;
      fclose(f);
    }
    std::string s = name;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID ev) -> DWORD {
        SetThreadDescription(GetCurrentThread(), L"self named");
        WaitForSingleObject(ev, INFINITE);
        return 0;
      },
      go, 0, &tid);
  ASSERT_TRUE(t);
  // The thread names itself at some moment after it starts, so this polls for up to 500 rounds of
  // 2 ms, about a second, before the real check.
  for (int i = 0; i < 500 && hostName(tid) != "self named"; ++i) Sleep(2);
  EXPECT_EQ(hostName(tid), "self named");
  EXPECT_EQ(SetThreadDescription(t, L"a name longer than fifteen"), S_OK);
  EXPECT_EQ(hostName(tid), "a name longer t");
  // Until now the event kept the thread alive, so that it could be renamed from outside; from here
  // it ends, and naming it has to fail.
  SetEvent(go);
  WaitForSingleObject(t, INFINITE);
  EXPECT_EQ(SetThreadDescription(t, L"late"), E_FAIL);
  CloseHandle(t);
  CloseHandle(go);
}

TEST(CriticalSections, TryEnterFailsWhileAnotherThreadHolds) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // recursive
  // Undoes only the recursive entry. The section is still held once, so the other thread's attempt
  // must fail.
  LeaveCriticalSection(&cs);
  std::atomic<BOOL> got{TRUE};
  std::thread([&] { got = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(got.load());
  LeaveCriticalSection(&cs);
  std::thread([&] {
    got = TryEnterCriticalSection(&cs);
    // The section has to be left by the thread that entered it, and before it is deleted below.
    if (got) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(got.load());
  DeleteCriticalSection(&cs);
}

TEST(Clock, ManualModeTimedWaitEndsExactlyWhenTimeIsAdvanced) {
  ClockGuard guard;
  pl_clock_set_manual(true);
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  uint64_t t0 = pl_clock_now_ms();
  std::atomic<bool> done{false};
  // Manual time moves only when advanced, and this thread is about to block, so another one has to
  // do it. At 10 ms a step the 1000 ms timeout takes 100 steps, a fraction of a second of host
  // time.
  std::thread ticker([&] {
    while (!done) {
      pl_clock_advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(WaitForSingleObject(ev, 1000), (DWORD)WAIT_TIMEOUT);
  uint64_t elapsed = pl_clock_now_ms() - t0;
  done = true;
  ticker.join();
  EXPECT_GE(elapsed, 1000u);
  EXPECT_LT(elapsed, 3000u);  // woken by the advance, not stuck
  CloseHandle(ev);
}

TEST(Clock, ManualModeStandsStillAndTickCountWraps) {
  ClockGuard guard;
  pl_clock_set_manual(true);
  DWORD a = GetTickCount();
  EXPECT_EQ(GetTickCount(), a);
  // The distance to the last 32-bit tick: from 0xFFFFFF00, say, it is 0xFF. Two more milliseconds
  // then pass through 0 and land on 1.
  DWORD toWrap = 0xFFFFFFFFu - a;
  pl_clock_advance(toWrap);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
  pl_clock_advance(2);
  EXPECT_EQ(GetTickCount(), 1u);
  EXPECT_EQ(GetTickCount() - 0xFFFFFFFFu, 2u);  // differences survive the wrap
}

TEST(Clock, ScaleMakesTerminalTimeRunFaster) {
  ClockGuard guard;
  pl_clock_set_scale(1000.0);
  EXPECT_EQ(pl_clock_scale(), 1000.0);
  auto h0 = std::chrono::steady_clock::now();
  DWORD t0 = GetTickCount();
  Sleep(100000);  // 100 terminal seconds: about 0.1 host seconds
  DWORD elapsed = GetTickCount() - t0;
  auto host = std::chrono::steady_clock::now() - h0;
  EXPECT_GE(elapsed, 100000u);
  // A loose limit for slow machines, yet far below the 100 seconds that an unscaled sleep would
  // take.
  EXPECT_LT(host, std::chrono::seconds(20));
}

TEST(Clock, SetLocalTimeMovesTheTerminalClockOnly) {
  ClockGuard guard;
  // With the clock standing still, no second can pass between setting and reading, so the fields
  // compare exactly.
  pl_clock_set_manual(true);
  SYSTEMTIME st = {2021, 3, 0, 14, 9, 26, 53, 500};
  ASSERT_TRUE(SetLocalTime(&st));
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(now.wYear, 2021);
  EXPECT_EQ(now.wMonth, 3);
  EXPECT_EQ(now.wDay, 14);
  EXPECT_EQ(now.wDayOfWeek, 0);  // a Sunday
  EXPECT_EQ(now.wHour, 9);
  EXPECT_EQ(now.wMinute, 26);
  EXPECT_EQ(now.wSecond, 53);
  // One minute in milliseconds: the time that was set keeps following the manual clock, from
  // 9:26:53 to 9:27:53.
  pl_clock_advance(60000);
  GetLocalTime(&now);
  EXPECT_EQ(now.wMinute, 27);
  // The 29th of February in a year that is not a leap year; the date must be refused, not carried
  // over into March.
  SYSTEMTIME bad = {2021, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_FALSE(SetLocalTime(&bad));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetLocalTime(nullptr));
  // Back to the host's time for the other tests.
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  SYSTEMTIME host = {(WORD)(tm.tm_year + 1900), (WORD)(tm.tm_mon + 1), 0, (WORD)tm.tm_mday, (WORD)tm.tm_hour,
                     (WORD)tm.tm_min,           (WORD)tm.tm_sec,       0};
  EXPECT_TRUE(SetLocalTime(&host));
}

TEST(Clock, FileTimeRoundTrip) {
  SYSTEMTIME st = {2009, 12, 0, 31, 23, 59, 58, 999}, back;
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, 2009);
  EXPECT_EQ(back.wMonth, 12);
  EXPECT_EQ(back.wDay, 31);
  // The weekday went in as 0 and comes back as 4, a Thursday: it is worked out from the date, not
  // carried through.
  EXPECT_EQ(back.wDayOfWeek, 4);
  EXPECT_EQ(back.wMilliseconds, 999);
  // FILETIME counts from this very moment, so both halves must be zero.
  SYSTEMTIME epoch = {1601, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
  EXPECT_EQ(ft.dwLowDateTime, 0u);
  EXPECT_EQ(ft.dwHighDateTime, 0u);
}

// File times become dates as the C library's calendar has them, across
// leap days, centuries and both sides of 1970.
TEST(Clock, FileTimesReadAsTheCalendar) {
  const int64_t kEpochSecs = 11644473600;  // 1601-01-01 to 1970-01-01
  // Seconds relative to 1970, chosen at the edges: the first day of 1601, the start of 1900 and
  // its 1 March, both sides of 1970, the first and last second of 29 February 2000, 1 March and 28
  // February 2100, and the last seconds of 2026 and 9999.
  const int64_t secs[] = {-kEpochSecs, -kEpochSecs + 86399, -2208988800, -2203891200, -1,         0,
                          951782400,   951868799,           4107542400,  4107456000,  1798761599, 253402300799};
  for (int64_t s : secs) {
    for (int64_t extra100ns : {0, 9999999}) {
      // The offset is added while the value is still signed, so dates before 1970 become
      // non-negative before the cast. For -1 with the larger fraction this gives the last 100 ns
      // step before 1970, which must still read as 999 ms of the old year.
      uint64_t v = (uint64_t)(s + kEpochSecs) * 10000000 + (uint64_t)extra100ns;
      FILETIME ft = {(DWORD)v, (DWORD)(v >> 32)};
      SYSTEMTIME st;
      ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << s;
      time_t t = (time_t)s;
      struct tm tm;
      ASSERT_TRUE(gmtime_r(&t, &tm)) << s;
      EXPECT_EQ(st.wYear, tm.tm_year + 1900) << s;
      EXPECT_EQ(st.wMonth, tm.tm_mon + 1) << s;
      EXPECT_EQ(st.wDay, tm.tm_mday) << s;
      EXPECT_EQ(st.wDayOfWeek, tm.tm_wday) << s;
      EXPECT_EQ(st.wHour, tm.tm_hour) << s;
      EXPECT_EQ(st.wMinute, tm.tm_min) << s;
      EXPECT_EQ(st.wSecond, tm.tm_sec) << s;
      EXPECT_EQ(st.wMilliseconds, extra100ns / 10000) << s;
    }
  }
}

std::string pl_config_value(const char* key);  // the core's reader of config/platform.ini

TEST(Config, DeviceSettingsAreReadFromPlatformIni) {
  std::string dir = pl_root_dir() + "/config";
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  FILE* f = fopen((dir + "/platform.ini").c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Covers a comment, spaces around the equals sign, CRLF line ends and a line with no equals
  // sign. The values must come back without the spaces or the carriage return.
  fputs("# device settings\r\ntime_scale = 25\r\ndebug_stderr=0\r\nbroken line\r\n", f);
  fclose(f);
  EXPECT_EQ(pl_config_value("time_scale"), "25");
  EXPECT_EQ(pl_config_value("debug_stderr"), "0");
  EXPECT_EQ(pl_config_value("missing"), "");
  remove((dir + "/platform.ini").c_str());
  // The same key was found a moment ago, so an empty answer shows that the value does not outlive
  // its file.
  EXPECT_EQ(pl_config_value("time_scale"), "");
}

TEST(Memory, StoreDivisionIsKeptForTheDevice) {
  DWORD store = 0, ram = 0, page = 0;
  ASSERT_TRUE(GetSystemMemoryDivision(&store, &ram, &page));
  EXPECT_EQ(page, 4096u);
  // The division is given in pages: 10485760 / 4096 is 2560, which the store must gain and the RAM
  // must lose.
  EXPECT_EQ(SetSystemMemoryDivision(store + 10485760 / page), (DWORD)SYSMEM_CHANGED);
  DWORD store2 = 0, ram2 = 0;
  GetSystemMemoryDivision(&store2, &ram2, nullptr);
  EXPECT_EQ(store2, store + 2560);
  EXPECT_EQ(store2 + ram2, store + ram);
  // Giving every page to the store would leave no RAM, so this is refused; the next call puts the
  // original division back.
  EXPECT_EQ(SetSystemMemoryDivision(store + ram), (DWORD)SYSMEM_FAILED);
  EXPECT_EQ(SetSystemMemoryDivision(store), (DWORD)SYSMEM_CHANGED);
  void* p = LocalAlloc(LPTR, 16);
  ASSERT_NE(p, nullptr);
  // LPTR asks for zeroed memory, checked here at the last of the 16 bytes.
  EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0);
  EXPECT_EQ(LocalFree(p), nullptr);
}

TEST(HostProcess, AnEndedProcessReadsAsGoneNotAsAnError) {
  pid_t child = fork();
  // _exit rather than exit, so that the child does not run the exit handlers or flush the buffered
  // output it inherited from the test program.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Ended, not yet reaped: a zombie whose files still read.
  siginfo_t info{};
  // Blocks until the child has ended, while WNOWAIT leaves it unreaped, so the zombie state can be
  // observed without a race.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(pl_process_state(child), 'Z');
  EXPECT_NE(pl_proc_file(child, "stat"), "");
  int status = 0;
  // Reaps the child, which removes its entry under /proc; from here on it must read as gone, with
  // empty files.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(pl_process_state(child), 'X');
  EXPECT_EQ(pl_proc_file(child, "stat"), "");
  EXPECT_EQ(pl_proc_file(child, "environ"), "");
  // Relies on the test program's command line containing this name, so renaming the binary means
  // changing it here too.
  EXPECT_NE(pl_proc_file(getpid(), "cmdline").find("core_kernel_test"), std::string::npos);
}
