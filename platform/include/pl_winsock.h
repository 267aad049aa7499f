// Sockets with the Winsock names, layouts and error numbers, over the host's
// sockets. A SOCKET is the host descriptor. What differs from the host and is
// kept as Winsock does it:
// - errors are Winsock numbers read with WSAGetLastError (10035, 10036 ...);
// - fd_set is a count and an array of sockets (FD_SETSIZE 64);
// - a non-blocking connect that fails shows in select's except set only, and
//   getsockopt(SO_ERROR) reads its error back;
// - a blocking connect gives up after a bounded time with WSAETIMEDOUT;
// - send never raises SIGPIPE; a peer that went away gives WSAECONNRESET;
// - SO_LINGER takes the 4-byte Winsock linger record, SO_DONTLINGER exists,
//   SO_SNDTIMEO and SO_RCVTIMEO take milliseconds and time out with
//   WSAETIMEDOUT.
// Include it after <windows.h>. It must not share a source file with the
// host's socket headers (the names are the same); struct timeval is the
// host's.
#pragma once

#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>

#include "pl_kernel.h"

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
// Winsock's u_long is 32 bits; the host's is not.
#define u_long pl_ws_u_long
typedef ULONG pl_ws_u_long;
typedef UINT_PTR SOCKET;

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

// ---- start-up ------------------------------------------------------------------
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
} WSADATA, *LPWSADATA;
#ifndef MAKEWORD
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
#endif

// Versions 1.1 to 2.2 are served (2.2 is reported). Returns 0 or an error
// number (WSAVERNOTSUPPORTED, WSAEFAULT). Calls nest with WSACleanup.
int WSAStartup(WORD version, LPWSADATA data);
int WSACleanup(void);
int WSAGetLastError(void);
void WSASetLastError(int error);

// ---- error numbers -------------------------------------------------------------------
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// ---- addresses -----------------------------------------------------------------------
#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define INADDR_ANY ((u_long)0x00000000)
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_NONE 0xffffffff

struct in_addr {
  union {
    struct {
      u_char s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      u_short s_w1, s_w2;
    } S_un_w;
    u_long S_addr;
  } S_un;
};
#define s_addr S_un.S_addr

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};
struct sockaddr_in {
  short sin_family;
  u_short sin_port;
  struct in_addr sin_addr;
  char sin_zero[8];
};
typedef struct sockaddr SOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
#define h_addr h_addr_list[0]
typedef struct hostent HOSTENT;

u_short htons(u_short v);
u_short ntohs(u_short v);
u_long htonl(u_long v);
u_long ntohl(u_long v);
// Dotted text ("a.b.c.d", also the shorter inet forms) to an address in
// network order; INADDR_NONE for anything else, the empty text included.
unsigned long inet_addr(const char* text);
// Dotted text of an address, in a buffer of the calling thread.
char* inet_ntoa(struct in_addr addr);
// IPv4 addresses of a name, in a record of the calling thread; NULL and
// WSAHOST_NOT_FOUND (or WSATRY_AGAIN) when there are none.
struct hostent* gethostbyname(const char* name);
int gethostname(char* name, int length);

// ---- sockets -------------------------------------------------------------------------
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const struct sockaddr* addr, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, struct sockaddr* addr, int* length);
// Non-blocking: WSAEWOULDBLOCK, then the outcome through select (writable on
// success, except set on failure) and SO_ERROR. Blocking: bounded in time.
int connect(SOCKET s, const struct sockaddr* addr, int length);
int getsockname(SOCKET s, struct sockaddr* addr, int* length);
int getpeername(SOCKET s, struct sockaddr* addr, int* length);
int send(SOCKET s, const char* data, int length, int flags);
int recv(SOCKET s, char* data, int length, int flags);
int sendto(SOCKET s, const char* data, int length, int flags, const struct sockaddr* to, int toLength);
int recvfrom(SOCKET s, char* data, int length, int flags, struct sockaddr* from, int* fromLength);
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
int shutdown(SOCKET s, int how);
#define MSG_OOB 0x1
#define MSG_PEEK 0x2

// ---- options and control -------------------------------------------------------------
#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_DONTLINGER ((int)(~SO_LINGER))
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define TCP_NODELAY 0x0001

struct linger {
  u_short l_onoff;
  u_short l_linger;
};
typedef struct linger LINGER;

int setsockopt(SOCKET s, int level, int name, const char* value, int length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);

#define IOCPARM_MASK 0x7f
#define IOC_VOID 0x20000000
#define IOC_OUT 0x40000000
#define IOC_IN 0x80000000
#define _IOR(x, y, t) (IOC_OUT | (((long)sizeof(t) & IOCPARM_MASK) << 16) | ((x) << 8) | (y))
#define _IOW(x, y, t) (IOC_IN | (((long)sizeof(t) & IOCPARM_MASK) << 16) | ((x) << 8) | (y))
#define FIONREAD _IOR('f', 127, u_long)
#define FIONBIO _IOW('f', 126, u_long)
int ioctlsocket(SOCKET s, long command, u_long* arg);

// ---- select --------------------------------------------------------------------------
// The host's fd_set and its macros are replaced by the Winsock ones.
#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ZERO
#undef FD_ISSET
#define FD_SETSIZE 64
#define fd_set pl_ws_fd_set
typedef struct pl_ws_fd_set {
  u_int fd_count;
  SOCKET fd_array[FD_SETSIZE];
} pl_ws_fd_set;
int __WSAFDIsSet(SOCKET s, fd_set* set);
#define FD_CLR(fd, set)                                                          \
  do {                                                                           \
    u_int __i;                                                                   \
    for (__i = 0; __i < ((fd_set*)(set))->fd_count; __i++) {                     \
      if (((fd_set*)(set))->fd_array[__i] == (SOCKET)(fd)) {                     \
        while (__i < ((fd_set*)(set))->fd_count - 1) {                           \
          ((fd_set*)(set))->fd_array[__i] = ((fd_set*)(set))->fd_array[__i + 1]; \
          __i++;                                                                 \
        }                                                                        \
        ((fd_set*)(set))->fd_count--;                                            \
        break;                                                                   \
      }                                                                          \
    }                                                                            \
  } while (0)
#define FD_SET(fd, set)                                                               \
  do {                                                                                \
    u_int __i;                                                                        \
    for (__i = 0; __i < ((fd_set*)(set))->fd_count; __i++)                            \
      if (((fd_set*)(set))->fd_array[__i] == (SOCKET)(fd)) break;                     \
    if (__i == ((fd_set*)(set))->fd_count && ((fd_set*)(set))->fd_count < FD_SETSIZE) \
      ((fd_set*)(set))->fd_array[((fd_set*)(set))->fd_count++] = (SOCKET)(fd);        \
  } while (0)
#define FD_ZERO(set) (((fd_set*)(set))->fd_count = 0)
#define FD_ISSET(fd, set) __WSAFDIsSet((SOCKET)(fd), (fd_set*)(set))

// Waits until a socket of the sets is ready or the time-out (NULL: none)
// passes; leaves only the ready sockets in the sets and returns their count,
// 0 on time-out. Readable: data, end of stream, a connection to accept.
// Writable: a connect that succeeded, room to send. Except: a connect that
// failed. The first argument is ignored.
int select(int ignored, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const struct timeval* timeout);

// ---- controls of the platform layer (tests) -------------------------------------------
// The longest a blocking connect waits, in terminal milliseconds (default
// 21000, three SYNs as the platform sends them).
void pl_winsock_set_connect_limit(DWORD ms);
DWORD pl_winsock_connect_limit(void);
