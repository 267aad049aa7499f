// Message queues between programs: the peer program writes or holds ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgqueue_testing.h"
#include "peer_spawn.h"
#include "pl_msgqueue.h"
#include "windows.h"

namespace {

// These sizes match the ones ipc_peer opens with, so a queue has the same shape whichever program
// makes it first.
MSGQUEUEOPTIONS agent_options(bool read, DWORD flags = MSGQUEUE_ALLOW_BROKEN) {
  MSGQUEUEOPTIONS o{};
  o.dwSize = sizeof o;
  o.dwFlags = flags;
  o.dwMaxMessages = 20;
  o.cbMaxMessage = 224;
  o.bReadAccess = read;
  return o;
}

std::vector<int32_t> drain(HANDLE q) {
  std::vector<int32_t> ids;
  unsigned char rec[224];
  DWORD n = 0, flags = 0;
  // With time-out 0 the loop ends at the first failed read; the check below then tells an emptied
  // queue, which gives ERROR_TIMEOUT, from any other failure.
  while (ReadMsgQueue(q, rec, sizeof rec, &n, 0, &flags)) {
    int32_t id;
    memcpy(&id, rec, 4);
    ids.push_back(id);
  }
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_TIMEOUT);
  return ids;
}

// Starts "ipc_peer hold" and waits until its end is open.
pid_t hold(const char* queue, bool read, DWORD flags) {
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"IpcPeerReady");
  // The event has a fixed name and manual reset, so a signal left by an earlier peer would
  // otherwise end the wait before this one has opened its queue.
  ResetEvent(ready);
  pid_t pid = testpeer::spawn("ipc_peer", {"hold", queue, read ? "1" : "0", std::to_string(flags)});
  EXPECT_GT(pid, 0);
  if (pid > 0) {
    // The peer sets the event after CreateMsgQueue, so from here its end is counted. It then
    // pauses for good, and the caller has to end it with kill_and_reap.
    EXPECT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
  }
  CloseHandle(ready);
  return pid;
}

TEST(MsgQueue, HoldsTwentyRecordsAndLosesNoneWhenFull) {
  MSGQUEUEOPTIONS o = agent_options(true);
  // The reader is opened before the peer runs, so that the queue still has a holder, and keeps its
  // records, after the peer has exited.
  HANDLE q = CreateMsgQueue(L"Message Queue", &o);
  ASSERT_TRUE(q);
  // Another program writes 25 without waiting: 20 fit, the 21st reports full.
  EXPECT_EQ(testpeer::run("ipc_peer", {"write", "Message Queue", "25", "100", "2"}), 20);
  MSGQUEUEINFO info{};
  info.dwSize = sizeof info;
  // Asked before drain, which would bring the current count down to 0.
  ASSERT_TRUE(GetMsgQueueInfo(q, &info));
  EXPECT_EQ(info.dwCurrentMessages, 20u);
  EXPECT_EQ(info.dwMaxMessages, 20u);
  EXPECT_EQ(info.cbMaxMessage, 224u);
  std::vector<int32_t> want;
  for (int i = 0; i < 20; i++) want.push_back(100 + i);
  // Ids 100 to 119 in order show that the refused 21st write neither replaced nor moved an earlier
  // record.
  EXPECT_EQ(drain(q), want);
  CloseMsgQueue(q);
}

TEST(MsgQueue, WriterWithoutReader) {
  // Broken ends allowed: the writer goes on without a reader, until full,
  // and a reader that comes later finds the messages.
  EXPECT_EQ(testpeer::run("ipc_peer", {"write", "NoReader", "3", "7", "2"}), 3);
  pid_t holder = hold("NoReader2", false, MSGQUEUE_ALLOW_BROKEN);
  MSGQUEUEOPTIONS w = agent_options(false);
  HANDLE wq = CreateMsgQueue(L"NoReader2", &w);
  ASSERT_TRUE(wq);
  // The peer's write end was still live, so this open joined its queue instead of starting a fresh
  // one. Once the peer is killed, wq alone keeps the queue going.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  testpeer::kill_and_reap(holder);
  // 56 integers of 4 bytes make exactly the 224 bytes a slot holds, and the first one is the id
  // that drain returns.
  int32_t rec[56] = {5};
  EXPECT_TRUE(WriteMsgQueue(wq, rec, sizeof rec, 0, 0));
  MSGQUEUEOPTIONS r = agent_options(true);
  HANDLE rq = CreateMsgQueue(L"NoReader2", &r);
  EXPECT_EQ(drain(rq), std::vector<int32_t>{5});
  CloseMsgQueue(rq);
  CloseMsgQueue(wq);

  // Without broken ends a write with no reader fails at once.
  MSGQUEUEOPTIONS strict = agent_options(false, 0);
  HANDLE sq = CreateMsgQueue(L"Strict", &strict);
  ASSERT_TRUE(sq);
  // INFINITE would hang the test if the write waited for a reader; the missing reader is checked
  // before the room in the ring and fails the call on its first try.
  EXPECT_FALSE(WriteMsgQueue(sq, rec, sizeof rec, INFINITE, 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PIPE_NOT_CONNECTED);
  CloseMsgQueue(sq);
}

TEST(MsgQueue, QueueEndsWhenItsProgramsAreGone) {
  // The peer's three records die with it: the next open starts empty.
  EXPECT_EQ(testpeer::run("ipc_peer", {"write", "Gone", "3", "1", "2"}), 3);
  MSGQUEUEOPTIONS o = agent_options(true);
  HANDLE q = CreateMsgQueue(L"Gone", &o);
  // ERROR_SUCCESS instead of ERROR_ALREADY_EXISTS shows that no live end was found and the block
  // was started afresh.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(drain(q).empty());
  CloseMsgQueue(q);
}

TEST(MsgQueue, ReaderSeesWriterDie) {
  // Flags 0 on both ends matter here: with broken ends allowed, the INFINITE read below would go
  // on waiting after the writer's death.
  pid_t writer = hold("Orphan", false, 0);
  MSGQUEUEOPTIONS o = agent_options(true, 0);
  HANDLE q = CreateMsgQueue(L"Orphan", &o);
  ASSERT_TRUE(q);
  MSGQUEUEINFO info{};
  info.dwSize = sizeof info;
  ASSERT_TRUE(GetMsgQueueInfo(q, &info));
  EXPECT_EQ(info.wNumWriters, 1);
  EXPECT_EQ(info.wNumReaders, 1);
  testpeer::kill_and_reap(writer);
  unsigned char rec[224];
  DWORD n = 0, flags = 0;
  // The killed writer never closed its end, so its holder entry is still in the header. The read
  // finds the queue empty, purges entries of dead programs, counts no writers and fails instead of
  // waiting.
  EXPECT_FALSE(ReadMsgQueue(q, rec, sizeof rec, &n, INFINITE, &flags));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PIPE_NOT_CONNECTED);
  ASSERT_TRUE(GetMsgQueueInfo(q, &info));
  EXPECT_EQ(info.wNumWriters, 0);
  CloseMsgQueue(q);
}

TEST(MsgQueue, WaitWakesOnAnotherProgramsWrite) {
  MSGQUEUEOPTIONS o = agent_options(true);
  HANDLE q = CreateMsgQueue(L"Waited", &o);
  HANDLE stop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[2] = {stop, q};
  // Neither object is signalled yet: the queue is empty, and as it allows broken ends, having no
  // writer does not signal it either.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), (DWORD)WAIT_TIMEOUT);
  pid_t writer = testpeer::spawn("ipc_peer", {"write", "Waited", "2", "40", "2"});
  // The result carries the index in the array, so 1 stands for the queue and 0 would be the stop
  // event.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  // The wait can wake after the first record, so the peer's exit is awaited before draining to be
  // sure both are in.
  EXPECT_EQ(testpeer::wait_exit(writer), 2);
  EXPECT_EQ(drain(q), (std::vector<int32_t>{40, 41}));
  EXPECT_EQ(WaitForSingleObject(q, 0), (DWORD)WAIT_TIMEOUT);
  CloseHandle(stop);
  CloseMsgQueue(q);
}

TEST(MsgQueue, BadSizesAndHandles) {
  MSGQUEUEOPTIONS o = agent_options(false);
  // A queue without a name cannot be opened a second time by name, so the reading end comes from
  // OpenMsgQueue on the writer's handle and shares its mapping.
  HANDLE w = CreateMsgQueue(nullptr, &o);
  ASSERT_TRUE(w);
  MSGQUEUEOPTIONS ro = agent_options(true);
  HANDLE r = OpenMsgQueue(GetCurrentProcess(), w, &ro);
  ASSERT_TRUE(r);
  // One byte more than cbMaxMessage, the smallest size that has to be refused.
  unsigned char big[225] = {1};
  EXPECT_FALSE(WriteMsgQueue(w, big, sizeof big, 0, 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(WriteMsgQueue(r, big, 10, 0, 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  ASSERT_TRUE(WriteMsgQueue(w, big, 10, 0, 0));
  // Too small a buffer: the message stays for a read that fits.
  unsigned char small[4];
  DWORD n = 0, flags = 0;
  EXPECT_FALSE(ReadMsgQueue(r, small, sizeof small, &n, 0, &flags));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(ReadMsgQueue(r, big, sizeof big, &n, 0, &flags));
  EXPECT_EQ(n, 10u);
  // An alert jumps the queue.
  unsigned char a = 'a', b = 'b';
  WriteMsgQueue(w, &a, 1, 0, 0);
  WriteMsgQueue(w, &b, 1, 0, MSGQUEUE_MSGALERT);
  // The first message used slot 0 and left head at 1, so 'a' goes into slot 1. The alert steps
  // head back to (1 + 19) % 20 = 0 and puts 'b' there, which makes it the next one read.
  ASSERT_TRUE(ReadMsgQueue(r, small, sizeof small, &n, 0, &flags));
  EXPECT_EQ(small[0], 'b');
  EXPECT_EQ(flags, (DWORD)MSGQUEUE_MSGALERT);
  MSGQUEUEOPTIONS bad = agent_options(true);
  bad.cbMaxMessage = 0;
  EXPECT_FALSE(CreateMsgQueue(L"Bad", &bad));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CloseMsgQueue(reinterpret_cast<HANDLE>(0x7777)));
  CloseMsgQueue(r);
  CloseMsgQueue(w);
}

// The header is written by every program holding the queue: one that says
// the ring is elsewhere, larger or fuller than the block, or a record
// longer than a slot, makes reads and writes fail with ERROR_INVALID_DATA,
// never reach outside the block.
TEST(MsgQueue, ADamagedHeaderFailsReadsAndWritesInsideTheBlock) {
  // Each entry breaks one condition on an otherwise good queue. The values 4096 and 65536 are
  // themselves within the permitted limits, so these two fail on the size of the mapped block: 20
  // slots of 232 bytes were reserved, and 4096 such slots would need 950272 bytes.
  struct Damage {
    const char* what;
    void (*apply)(msgq::QueueBlock& q);
  } damages[] = {
      {"head past the ring", [](msgq::QueueBlock& q) { q.header->head = 1000000; }},
      {"count past the ring", [](msgq::QueueBlock& q) { q.header->count = 0xFFFFFFF0u; }},
      {"no slots", [](msgq::QueueBlock& q) { q.header->maxMessages = 0; }},
      {"more slots than the block", [](msgq::QueueBlock& q) { q.header->maxMessages = 4096; }},
      {"slots larger than the block", [](msgq::QueueBlock& q) { q.header->cbMax = 65536; }},
      {"a record longer than its slot", [](msgq::QueueBlock& q) { q.slot(q.header->head, 224)->length = 100000; }},
  };
  // Both ends are closed at the end of each pass, so the next CreateMsgQueue starts the block
  // afresh and one kind of damage does not carry over to the next.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    MSGQUEUEOPTIONS wo = agent_options(false), ro = agent_options(true);
    HANDLE w = CreateMsgQueue(L"Damaged", &wo);
    HANDLE r = CreateMsgQueue(L"Damaged", &ro);
    ASSERT_TRUE(w && r);
    unsigned char rec[224] = {7};
    // Puts one record in, so that the read has a slot to look at when only the record's length is
    // damaged.
    ASSERT_TRUE(WriteMsgQueue(w, rec, 10, 0, 0));
    {
      // A second mapping of the same file, so the change is seen through the handles' own mapping;
      // the scope unmaps it before the reads begin.
      msgq::QueueBlock q(L"Damaged");
      ASSERT_TRUE(q.header);
      d.apply(q);
    }
    DWORD n = 0, flags = 0;
    EXPECT_FALSE(ReadMsgQueue(r, rec, sizeof rec, &n, 0, &flags));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // An overlong record leaves the header itself sound: the read drops that record, and a write
    // afterwards would succeed, so this case is left out.
    if (std::string(d.what) != "a record longer than its slot") {
      EXPECT_FALSE(WriteMsgQueue(w, rec, 10, 0, 0));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    }
    MSGQUEUEINFO info{};
    info.dwSize = sizeof info;
    // The state is copied from header fields without touching a slot, so it is still given for a
    // damaged queue.
    EXPECT_TRUE(GetMsgQueueInfo(r, &info));
    CloseMsgQueue(r);
    CloseMsgQueue(w);
  }
  // Once its programs have gone, the name starts afresh and works.
  MSGQUEUEOPTIONS wo = agent_options(false), ro = agent_options(true);
  // The last ends were closed in the loop, so this open finds no holders and resets the header.
  HANDLE w = CreateMsgQueue(L"Damaged", &wo);
  HANDLE r = CreateMsgQueue(L"Damaged", &ro);
  unsigned char rec[224] = {9};
  DWORD n = 0, flags = 0;
  ASSERT_TRUE(WriteMsgQueue(w, rec, 10, 0, 0));
  ASSERT_TRUE(ReadMsgQueue(r, rec, sizeof rec, &n, 0, &flags));
  // The length is that of the record written, not of the 224-byte buffer offered.
  EXPECT_EQ(n, 10u);
  CloseMsgQueue(r);
  CloseMsgQueue(w);
}

}  // namespace
