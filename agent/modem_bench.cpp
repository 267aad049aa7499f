// Throughput of the modem input path: bytes per second through the line
// assembler and dispatcher, and SMS PDU decodes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "modem_testing.h"
#include "sms_pdu.h"

namespace {

// A representative mix of modem output: finals, unsolicited codes, signal
// and time lines, a listed message.
std::string ModemTraffic() {
  std::string s;
  s += "\r\nOK\r\n";
  s += "\r\n#CAI: 1,2,3,4,5,6,7,8,9,-75,-6,12,2\r\nOK\r\n";
  s += "\r\nRING\r\n\r\n#CNIP: 01012345678\r\n";
  s += "\r\n+CREG: 1\r\n\r\n#ROAM 0\r\n";
  s += "\r\n+CMGL: 1,1,,25\r\n0780"
       "1010325476F8"
       "000000000000000000"
       "02"
       "02"
       "91A4\r\n";
  s += "\r\nNO CARRIER\r\n";
  return s;
}

void BM_ModemLineDispatch(benchmark::State& state) {
  ModemFixture f;
  const std::string traffic = ModemTraffic();
  for (auto _ : state) {
    f.engine.state().m_nATCommandID = ATCMD_CAI;
    f.engine.OnModemData(traffic.data(), traffic.size());
    f.engine.state().atQueue.clear();
    f.host.commandEvent = false;
    f.notes.notes.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(traffic.size()));
}
BENCHMARK(BM_ModemLineDispatch);

void BM_DecodeSmsPdu(benchmark::State& state) {
  std::string data;
  for (int i = 0; i < 80; ++i) data += "A5";
  const std::string pdu =
      "0780"
      "1010325476F8"
      "000000000000000000"
      "02"
      "50" +
      data;
  char number[21], text[97];
  for (auto _ : state) {
    DecodeSmsPdu(pdu.c_str(), number, text);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeSmsPdu);

}  // namespace

BENCHMARK_MAIN();
