// Serial ports: comm state, time-outs, event masks and waits on COMn: devices.
//
// The platform serves "COMn:" from host serial lines (ttys and ptys). Which
// host line a port uses comes from the device configuration file
// <root>/config/serial, one mapping a line:
//     COM7: run/modem.tty
//     COM0: /dev/ttyUSB0
// A relative path is taken from the device root (so a copied root keeps its
// ports). '#' starts a comment. The file is read at each CreateFile of a port, so a
// line that comes and goes (a simulator's pty link) is found again. A host
// path may be a symbolic link; a port whose path does not exist is absent.
#pragma once

#include "pl_kernel.h"

// ---- line settings (DCB) -------------------------------------------------------
#define CBR_110 110
#define CBR_300 300
#define CBR_600 600
#define CBR_1200 1200
#define CBR_2400 2400
#define CBR_4800 4800
#define CBR_9600 9600
#define CBR_14400 14400
#define CBR_19200 19200
#define CBR_38400 38400
#define CBR_57600 57600
#define CBR_115200 115200
#define CBR_230400 230400

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4

#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

typedef struct _DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
} DCB, *LPDCB;

// Applies baud rate, data bits, parity and stop bits to the host line (raw
// mode); the other fields are kept and read back as given.
PLAPI BOOL GetCommState(HANDLE h, LPDCB dcb);
PLAPI BOOL SetCommState(HANDLE h, LPDCB dcb);

// ---- time-outs -------------------------------------------------------------
#ifndef MAXDWORD
#define MAXDWORD 0xFFFFFFFFu
#endif
typedef struct _COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;
// ReadFile: interval MAXDWORD with both totals 0 returns at once with what is
// there; otherwise it waits up to multiplier * bytes + constant ms (all 0:
// until at least one byte). WriteFile: the same rule for writes; a write that
// times out returns TRUE with a short count. Time-outs run on the platform clock.
PLAPI BOOL GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t);
PLAPI BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t);

// ---- events ----------------------------------------------------------------
#define EV_RXCHAR 0x0001
#define EV_RXFLAG 0x0002
#define EV_TXEMPTY 0x0004
#define EV_CTS 0x0008
#define EV_DSR 0x0010
#define EV_RLSD 0x0020
#define EV_BREAK 0x0040
#define EV_ERR 0x0080
#define EV_RING 0x0100
// SetCommMask wakes a WaitCommEvent in progress (it returns TRUE with event 0).
PLAPI BOOL SetCommMask(HANDLE h, DWORD mask);
PLAPI BOOL GetCommMask(HANDLE h, LPDWORD mask);
// Blocks until an event of the mask: EV_RXCHAR when input is waiting, EV_CTS
// when the line's presence changes (a pty's other end opens or hangs up).
// Returns FALSE once the handle is closed (from any thread), and TRUE with
// *event 0 when SetCommMask changed the mask. ov must be null.
PLAPI BOOL WaitCommEvent(HANDLE h, LPDWORD event, LPOVERLAPPED ov);

// ---- errors and queues -------------------------------------------------------
#define CE_RXOVER 0x0001
#define CE_OVERRUN 0x0002
#define CE_RXPARITY 0x0004
#define CE_FRAME 0x0008
#define CE_BREAK 0x0010
#define CE_TXFULL 0x0100
typedef struct _COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
} COMSTAT, *LPCOMSTAT;
PLAPI BOOL ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT stat);

#define PURGE_TXABORT 0x0001
#define PURGE_RXABORT 0x0002
#define PURGE_TXCLEAR 0x0004
#define PURGE_RXCLEAR 0x0008
PLAPI BOOL PurgeComm(HANDLE h, DWORD flags);
PLAPI BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue);

// ---- modem lines -------------------------------------------------------------
#define MS_CTS_ON 0x0010
#define MS_DSR_ON 0x0020
#define MS_RING_ON 0x0040
#define MS_RLSD_ON 0x0080
// A live line reads CTS, DSR and RLSD on. A pty whose other end has hung up
// (or a line that has gone) fails with ERROR_DEV_NOT_EXIST.
PLAPI BOOL GetCommModemStatus(HANDLE h, LPDWORD status);

#define SETXOFF 1
#define SETXON 2
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6
#define SETBREAK 8
#define CLRBREAK 9
PLAPI BOOL EscapeCommFunction(HANDLE h, DWORD func);

// ---- device list -------------------------------------------------------------
// TRUE when the stream device of this name ("COM7:", "PIO1:") can be opened
// now: a registered driver, and for a serial port a host line that exists.
PLAPI BOOL IsDevicePresent(LPCWSTR name);
