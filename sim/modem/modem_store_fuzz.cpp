// Fuzz target: the modem simulator's message store file (kept in the device
// root, so it may be cut or damaged) read back. What is read must list over
// AT+CMGL=0 and be written again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modem_sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string out;
  ModemSim sim([&out](const std::string& s) { out += s; });
  sim.LoadStore(std::string(reinterpret_cast<const char*>(data), size));
  std::string text = sim.StoreText();
  sim.Input("AT+CMGL=0\r", 10, 0);
  ModemSim again([](const std::string&) {});
  if (again.LoadStore(text) != 0 || again.StoreText() != text) std::abort();
  return 0;
}
