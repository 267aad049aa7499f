// CE point-to-point message queues, named and shared across programs.
//
// A queue is a ring of fixed-size slots in memory shared by the device's
// programs (named queues: a file under <root>/run/msgq; unnamed ones: memory
// of the creating program). Each handle is a read end or a write end. A read
// end is signalled for WaitForSingleObject/WaitForMultipleObjects while a
// message waits; a write end while there is room. The queue lives while any
// live program holds a handle to it; the handles of a program that dies stop
// counting.
#pragma once

#include "pl_kernel.h"

#ifndef ERROR_PIPE_NOT_CONNECTED
#define ERROR_PIPE_NOT_CONNECTED 233L
#endif

// MSGQUEUEOPTIONS.dwFlags
#define MSGQUEUE_NOPRECOMMIT 0x00000001
#define MSGQUEUE_ALLOW_BROKEN 0x00000002
// WriteMsgQueue flags / ReadMsgQueue's returned flags
#define MSGQUEUE_MSGALERT 0x00000001

typedef struct MSGQUEUEOPTIONS_OS {
  DWORD dwSize;         // sizeof(MSGQUEUEOPTIONS)
  DWORD dwFlags;        // MSGQUEUE_NOPRECOMMIT, MSGQUEUE_ALLOW_BROKEN
  DWORD dwMaxMessages;  // slots; 0 = the default room (256)
  DWORD cbMaxMessage;   // bytes a message
  BOOL bReadAccess;     // TRUE: this handle reads, FALSE: it writes
} MSGQUEUEOPTIONS, *LPMSGQUEUEOPTIONS, *PMSGQUEUEOPTIONS;

typedef struct MSGQUEUEINFO {
  DWORD dwSize;  // sizeof(MSGQUEUEINFO)
  DWORD dwFlags;
  DWORD dwMaxMessages;
  DWORD cbMaxMessage;
  DWORD dwCurrentMessages;   // messages waiting now
  DWORD dwMaxQueueMessages;  // most messages ever waiting at once
  WORD wNumReaders;          // read handles of live programs
  WORD wNumWriters;          // write handles of live programs
} MSGQUEUEINFO, *LPMSGQUEUEINFO, *PMSGQUEUEINFO;

// Creates the queue called name (NULL: an unnamed queue of this program) or
// opens it when it exists (ERROR_ALREADY_EXISTS; its size and flags then stay
// as its creator set them). Returns a read or write handle (bReadAccess), or
// NULL with ERROR_INVALID_PARAMETER for bad options (dwSize, cbMaxMessage 0).
PLAPI HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options);
// A new handle of this program to the queue of hMsgQ, read or write end by
// options->bReadAccess (hSrcProc: the program that owns hMsgQ; only the
// current program's handles can be opened).
PLAPI HANDLE OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS options);
// Takes the oldest message. Waits up to timeoutMs (INFINITE) for one.
// Fails with ERROR_TIMEOUT (none came), ERROR_INSUFFICIENT_BUFFER (the message
// is larger than the buffer; it stays queued), ERROR_PIPE_NOT_CONNECTED (empty
// and no writer left, unless the queue allows broken ends), ERROR_ACCESS_DENIED
// (a write handle). *flags gets MSGQUEUE_MSGALERT for an alert message.
PLAPI BOOL ReadMsgQueue(HANDLE hMsgQ, LPVOID buffer, DWORD cbBufferSize, LPDWORD bytesRead, DWORD timeoutMs,
                        DWORD* flags);
// Adds a message of cbDataSize bytes (at most cbMaxMessage: else
// ERROR_INSUFFICIENT_BUFFER). A full queue waits up to timeoutMs for room,
// then fails with ERROR_TIMEOUT and keeps what it holds. Without a reader it
// fails at once with ERROR_PIPE_NOT_CONNECTED, unless the queue allows broken
// ends (then the message waits for a reader). MSGQUEUE_MSGALERT jumps the
// queue: the message is read before the others.
PLAPI BOOL WriteMsgQueue(HANDLE hMsgQ, LPVOID buffer, DWORD cbDataSize, DWORD timeoutMs, DWORD flags);
PLAPI BOOL GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO info);
PLAPI BOOL CloseMsgQueue(HANDLE hMsgQ);
