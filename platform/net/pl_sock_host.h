// The host side of the platform's sockets: plain calls on host descriptors
// with Winsock option numbers and address records (the Winsock IPv4 record
// has the host's layout). Results: >= 0, or minus a Winsock error number.
// Kept apart from pl_winsock.h because the host's socket headers use the same
// names.
#pragma once

#include <cstdint>

namespace plh {

int Socket(int af, int type, int protocol);
int Close(int fd);
int Bind(int fd, const void* addr, int length);
int Listen(int fd, int backlog);
int Accept(int fd, void* addr, int* length);
// limitMs bounds a blocking connect (host milliseconds).
int Connect(int fd, const void* addr, int length, int limitMs);
int SockName(int fd, void* addr, int* length, bool peer);
int Send(int fd, const char* data, int length, int flags, const void* to, int toLength);
int Recv(int fd, char* data, int length, int flags, void* from, int* fromLength);
int Shutdown(int fd, int how);
int SetOpt(int fd, int level, int name, const char* value, int length);
int GetOpt(int fd, int level, int name, char* value, int* length);
// FIONBIO (set) and FIONREAD (get).
int NonBlocking(int fd, bool on);
int ReadableBytes(int fd, uint32_t* count);

// One socket of a select: want and got are bit sets of kRead, kWrite, kExcept.
struct PollItem {
  int fd;
  int want;
  int got;
};
inline constexpr int kRead = 1, kWrite = 2, kExcept = 4;
// Waits up to timeoutMs (host ms, -1: no limit); returns the number of items
// with got != 0, or minus an error.
int Poll(PollItem* items, int count, int timeoutMs);

uint32_t InetAddr(const char* text);
// Up to max IPv4 addresses (network order) of a name; minus an error.
int Resolve(const char* name, uint32_t* addrs, int max);
int HostName(char* name, int length);

}  // namespace plh
