#include "serial_port.h"

#include <atomic>
#include <vector>

namespace {

struct VariantSizes {
  DWORD readChunk;     // bytes per ReadFile
  DWORD deliverAbove;  // deliver once more than this is gathered
  DWORD bufferSize;    // receive buffer
};

constexpr BYTE kPppFlag = 0x7E;  // opens and closes each PPP frame

VariantSizes SizesOf(SerialVariant v) {
  if (v == SerialVariant::Lintor) return {512, 1535, 2048};
  return {256, 255, 512};
}

}  // namespace

// Shared by the port and its reader thread: a reader that is delivering when
// the port closes keeps it alive until it returns.
struct SerialReaderState {
  HANDLE port = nullptr;
  HANDLE thread = nullptr;
  SerialReceiver* receiver = nullptr;
  VariantSizes sizes{};
  std::vector<BYTE> buffer;
  std::atomic<bool> stop{false};
  std::atomic<bool> delivering{false};
  std::atomic<bool> running{false};
  std::shared_ptr<SerialReaderState> self;  // held by the thread while it runs
};

// Delivers a batch unless the port is closing. The flag order (delivering
// set before stop is read; stop set before delivering is read by Close)
// guarantees that Close either sees the delivery or the reader sees stop.
static bool Deliver(SerialReaderState* s, DWORD count) {
  s->delivering.store(true);
  bool go = !s->stop.load();
  if (go) s->receiver->OnSerialData(s->buffer.data(), count);
  s->delivering.store(false);
  return go && !s->stop.load();
}

static DWORD WINAPI SerialReaderThread(LPVOID param) {
  std::shared_ptr<SerialReaderState> keep = static_cast<SerialReaderState*>(param)->self;
  SerialReaderState* s = keep.get();
  s->self.reset();
  s->running.store(true);
  while (!s->stop.load()) {
    DWORD event = 0;
    if (!WaitCommEvent(s->port, &event, nullptr)) break;
    if (s->stop.load()) break;
    if (!(event & EV_RXCHAR)) continue;
    DWORD gathered = 0;
    bool alive = true;
    for (;;) {
      DWORD errors = 0;
      COMSTAT stat{};
      if (!ClearCommError(s->port, &errors, &stat) || errors != 0 || stat.cbInQue == 0) break;
      DWORD got = 0;
      if (!ReadFile(s->port, s->buffer.data() + gathered, s->sizes.readChunk, &got, nullptr) || got == 0) break;
      gathered += got;
      if (gathered > s->sizes.deliverAbove) {
        alive = Deliver(s, gathered);
        gathered = 0;
        if (!alive) break;
      }
    }
    if (alive && gathered > 0) alive = Deliver(s, gathered);
    if (!alive) break;
  }
  s->running.store(false);
  return 0;
}

SerialPort::SerialPort(SerialVariant variant) : variant_(variant) {}

SerialPort::~SerialPort() { Close(); }

int SerialPort::Open(SerialReceiver* receiver, int port, DWORD baud, char parity, int dataBits, int stopBits,
                     DWORD eventMask) {
  if (port_) Close();
  const bool agent = variant_ == SerialVariant::Agent;
  wchar_t name[16];
  wsprintf(name, L"COM%d:", port);
  HANDLE h = CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    if (agent)
      NKDbgPrintfW(L"[E] CreateFile(COM%d) %d\r\n", port, static_cast<int>(GetLastError()));
    else
      NKDbgPrintfW(L"[E] Fail to open COM0\r\n");
    return 0;
  }
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 5000};
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // Lintor's line carries PPP: the driver also reports its flag byte as soon
  // as it follows other input, so that a frame's end is read without waiting
  // for the line to go quiet.
  const bool frames = !agent && (eventMask & EV_RXCHAR);
  bool ok =
      SetCommTimeouts(h, &t) && SetCommMask(h, frames ? eventMask | EV_RXFLAG : eventMask) && GetCommState(h, &dcb);
  if (ok) {
    if (frames) dcb.EvtChar = static_cast<char>(kPppFlag);
    dcb.BaudRate = baud;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fParity = parity == 'Y' ? 1 : 0;
    dcb.ByteSize = static_cast<BYTE>(dataBits);
    dcb.StopBits = stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
    ok = SetCommState(h, &dcb);
  }
  if (!ok) {
    CloseHandle(h);
    return 0;
  }
  PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  port_ = h;
  if (eventMask & EV_RXCHAR) {
    auto s = std::make_shared<SerialReaderState>();
    s->port = h;
    s->receiver = receiver;
    s->sizes = SizesOf(variant_);
    s->buffer.resize(s->sizes.bufferSize);
    s->self = s;
    s->thread = CreateThread(nullptr, 0, SerialReaderThread, s.get(), 0, nullptr);
    if (!s->thread) {
      s->self.reset();
      NKDbgPrintfW(agent ? L"[E] Fail to CreateThread\r\n" : L"[E] CreateThread(Lintor)\r\n");
      port_ = nullptr;
      CloseHandle(h);
      return 0;
    }
    reader_ = std::move(s);
  }
  if (agent)
    NKDbgPrintfW(L"Success to open COM%d\r\n", port);
  else
    NKDbgPrintfW(L"COM%d Open Success!\r\n", port);
  return 1;
}

void SerialPort::Close() {
  HANDLE h = port_;
  port_ = nullptr;
  std::shared_ptr<SerialReaderState> s = std::move(reader_);
  if (s) {
    s->stop.store(true);
    if (h && !SetCommMask(h, 0) && variant_ == SerialVariant::Lintor) NKDbgPrintfW(L"[E] SetCommMask\r\n");
    if (!s->delivering.load()) WaitForSingleObject(s->thread, INFINITE);
    CloseHandle(s->thread);
  }
  if (h) {
    CloseHandle(h);
    NKDbgPrintfW(variant_ == SerialVariant::Agent ? L"COM Port Closed!\r\n" : L"COM0 Closed!\r\n");
  }
}

int SerialPort::Write(const void* data, DWORD count) {
  DWORD written = 0;
  if (!port_ || !WriteFile(port_, data, count, &written, nullptr)) return -1;
  return static_cast<int>(written);
}

int SerialPort::GetModemStatus(DWORD* status) {
  DWORD st = 0;
  if (!port_ || !GetCommModemStatus(port_, &st)) return 0;
  if (status) *status = st;
  return 1;
}

int SerialPort::IsReaderRunning() const { return reader_ && reader_->running.load() ? 1 : 0; }
