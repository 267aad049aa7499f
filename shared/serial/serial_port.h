// SerialPort: one serial device "COM%d:" with fixed line settings and
// time-outs, a reader thread that hands received bytes to a receiver, and a
// blocking write. Two variants share the class: the Agent's (modem port) and
// Lintor's (pay-device port); they differ in read and delivery sizes, the
// receive buffer and their log lines.
#pragma once

#include <windows.h>

#include <memory>

// Gets each batch of received bytes on the reader thread. The bytes are valid
// only during the call; the receiver copies or consumes them. In a program
// this sends the data message to the owner window synchronously, so the
// window thread handles each batch before the reader reads on.
class SerialReceiver {
 public:
  virtual ~SerialReceiver() = default;
  virtual void OnSerialData(const BYTE* data, DWORD count) = 0;
};

enum class SerialVariant { Agent, Lintor };

struct SerialReaderState;

class SerialPort {
 public:
  explicit SerialPort(SerialVariant variant = SerialVariant::Agent);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens "COM<port>:" for reading and writing, unshared; time-outs: reads
  // return at once, writes give up after 5000 ms; sets the event mask, baud
  // rate, RTS on, parity check only for parity 'Y', data bits and stop bits
  // (1 = one, else two); purges both directions; starts the reader when the
  // mask holds EV_RXCHAR. The Lintor variant also asks for EV_RXFLAG on the
  // PPP flag byte (event character 0x7E), so that a frame's end is delivered
  // at once. Returns 1 on success, 0 (port closed) on failure.
  int Open(SerialReceiver* receiver, int port, DWORD baud, char parity, int dataBits, int stopBits, DWORD eventMask);
  // Wakes the reader, waits for it unless it is delivering a batch right now
  // (the receiver may be the caller's own thread), then closes the device.
  // A reader that is delivering ends by itself when the delivery returns.
  // Safe to call when closed, and from inside the receiver.
  void Close();
  // One blocking write: the bytes written (short after the 5 s time-out), or -1.
  int Write(const void* data, DWORD count);
  int IsOpen() const { return port_ != nullptr; }
  // 1 when the port is open and its modem status could be read, else 0.
  int GetModemStatus(DWORD* status);
  // Lintor variant: 1 while the reader thread runs.
  int IsReaderRunning() const;

 private:
  SerialVariant variant_;
  HANDLE port_ = nullptr;
  std::shared_ptr<SerialReaderState> reader_;
};
