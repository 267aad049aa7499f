// MiddleWare of the emulated terminal: the library between the client
// programs and the Agent ("MiddleWare.dll", bound by name). Clients call the
// procedures below; each request becomes one AgentRequest record on the
// Agent's queue "Message Queue". The Agent calls the notification procedures;
// MiddleWare keeps what they report in memory shared by the device's programs
// and broadcasts it to the registered client windows.
//
// Results: client handles are 1 and up (0 = none). Procedures that start
// something return non-zero when the request was queued and 0 when it was
// refused, with the last error: ERROR_INVALID_HANDLE (client never
// registered, deregistered, or of another program), ERROR_INVALID_PARAMETER
// (a number longer than 20 characters, a text longer than its record field,
// a value out of range), ERROR_TIMEOUT (the queue is full; nothing queued is
// lost), ERROR_NOT_SUPPORTED (a procedure with no Agent request behind it).
#pragma once

#include <cstdint>

#include "shared/middleware_records.h"
#include "shared/records.h"
#include "windows.h"

extern "C" {

// ---- clients -----------------------------------------------------------------
// Registers a window of the calling program for the broadcasts. The same
// window registered again keeps its handle. 0: not a window, or 32 clients.
int RegisterClient(HWND window);
// Drops a client of the calling program. A client whose program ends or whose
// window is destroyed is dropped by itself.
int DeregisterClient(int client);
// Stored per client; the value has no further effect here.
int DataOption(int client, int option);

// ---- requests to the Agent (non-zero = queued) -------------------------------------
int Dial(int client, const char* number);
int Answer(int client);
int HangUp(int client);
int DTMFSend(int client, char digit);
// number and callback (empty = the own number) at most 20 characters; text
// terminated within 300 bytes (the Agent sends at most its first 80 bytes,
// 160 hex digits with encoding 2); encoding goes to the record (2 = text
// already hexadecimal).
int MessageSendEx(int client, const char* number, const char* text, int encoding, const char* callback);
int MessageSend(int client, const char* number, const char* text);
int SetMyNumber(int client, const char* number);
int ModemVolume(int client, int level);
int ModemMicGain(int client, int gain);
// mode 3: power-cycle the modem (the Agent ignores other values).
int SystemPower(int client, int mode);
int DataConnect(int client);
int DataDisconnect(int client);
// Starts (On) or closes (Off) the data-link program.
int PaySystemOn(int client);
int PaySystemOff(int client);
// Asks the Agent for a GpsPosition every period seconds, delivered to the
// client's window as WM_COPYDATA 0x506.
int QueryGpsData(int client, int period);
// type: 2 cold, 1 warm, 0 hot.
int GpsReset(int client, int type);
// Routes to the navigation program: a search, a replay of up to 4 points, a cancel.
int AddUserRoute(int client, int first, int second, int flag);
int SetUserRoutes(int client, int count, const RoutePoint* points);
int DelUserRoute(int client);
// Reports a socket error of the data link (10060 makes the Agent check it).
int ReportSysError(int client, int code);
// No Agent request stands behind these: 0 with ERROR_NOT_SUPPORTED.
int SaveLogFile(int client);
int SaveLogFileEx(int client, const char* text);
int SetBrightness(int client, int level);

// ---- pay state -----------------------------------------------------------------
// state 1 (start) or 0 (end), from the data-link program's window: stored and
// broadcast as PAY_START 0x2001 or PAY_END 0x2002.
int SetPayState(HWND window, int state);

// ---- what the Agent reported ----------------------------------------------------
// Texts are copies owned by the calling thread, valid until its next call of
// the same procedure; empty until the modem reported them.
const char* PhoneNumber(int index);
const char* ManufactureSerialNumber();
const char* ModelIdentification();
const char* RevisionIdentification();
const char* TerminalVersion();
int ModemRssi();          // dBm, -128 = no service
int ModemEcIo();          // dB, -31 = none
int ModemChannel();       // first CAI token
int ModemStatus();        // 1 = in service
int ModemRegistration();  // service state: 1 in, 3 authentication failed, 4 registration failed, 0 none
int GetModemVolume();
int GetModemMicGain();
// Copies the last fix; 0 for a null record.
int GetGpsData(GpsPosition* out);
// Takes the oldest received message: number cut to 15 characters, text to 80
// (both terminated; buffers of 16 and 81 bytes). Returns the count of
// messages still waiting after it, or -1 when none waited.
int MessageRead(int client, char* number, char* text);

// ---- notifications from the Agent ----------------------------------------------
void NotifyServiceState(int state);
void NotifyCaiInfo(const CaiInfo* info);
void NotifyModemInfo(const ModemInfo* info, int fields);
void NotifyGpsPosition(const GpsPosition* position);
void NotifySmsReceived(const char* number, const char* text, int stored);
void NotifySmsStored();
void NotifySmsDeleted();
// Delivers a periodic report to the client whose handle is reportId: 1, or 0
// when that client is gone (the Agent then drops the report).
int SendPositionReport(int reportId, const GpsPosition* position);
void NotifyDataCallState(int state);
void NotifySmsSendResult(int result);
void NotifyVoiceCall(int kind, uint32_t value, const CallerNumberRecord* record);
void NotifyError(uint32_t code, uint32_t detail);
void NotifyAudioLevel(int volume, int gain);
void NotifyModemReset();

}  // extern "C"
