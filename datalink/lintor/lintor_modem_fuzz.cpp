// Fuzz target: the pay device's command-mode lines on COM0 ("AT...",
// "$TMS", "$TME", "ATDT1501" and anything else), byte by byte as the serial
// reader hands them over, with the answer step after a dial.
#include <cstdint>

#include "lintor_modem.h"

namespace {

class FuzzHost : public LintorModemHost {
 public:
  int DataConnect() override { return ++calls % 3 != 0; }
  void DataDisconnect() override {}
  void SetPayState(int) override {}
  DWORD GetRasState() override { return calls & 1 ? LINTOR_RAS_CONNECTED : LINTOR_RAS_DISCONNECTED; }
  void Sleep(DWORD ms) override { now += ms; }
  DWORD Tick() override { return now += 100; }
  void Answer(const char*) override {}
  void StopThreads() override {}
  void ResetConnectRetries() override {}
  BOOL StartServerThread() override { return TRUE; }
  BOOL StartConnectThread() override { return calls & 2 ? TRUE : FALSE; }
  int calls = 0;
  DWORD now = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LintorState state;
  FuzzHost host;
  LintorModem modem(&state, &host);
  for (size_t i = 0; i < size; ++i) {
    if (state.dataMode) {  // a dial connected: the answer step, then command mode again
      modem.OnConnected();
      state.dataMode = 0;
      modem.ResetLine();
    }
    modem.ParseAtCommand(data[i]);
    if (modem.LinePosition() < 0 || modem.LinePosition() > LINTOR_LINE_SIZE) __builtin_trap();
  }
  return 0;
}
