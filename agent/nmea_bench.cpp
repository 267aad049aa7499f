// NMEA sentences parsed per second: one second of a receiver's output (GGA,
// GSA, two GSV, RMC, VTG) fed byte by byte, as the Agent does each tick.
#include <benchmark/benchmark.h>

#include <string>

#include "nmea_parser.h"
#include "nmea_testing.h"

static void BM_NmeaSecond(benchmark::State& state) {
  const std::string second = Nmea("GPGGA,081503.00,3733.9900,N,12658.6800,E,1,07,1.12,38.5,M,18.4,M,,") +
                             Nmea("GPGSA,A,3,02,05,12,15,21,25,29,,,,,,2.01,1.12,1.67") +
                             Nmea("GPGSV,2,1,07,02,45,120,38,05,31,250,35,12,60,040,41,15,12,300,28") +
                             Nmea("GPGSV,2,2,07,21,22,180,33,25,70,090,44,29,08,330,22") +
                             Nmea("GPRMC,081503.00,A,3733.9900,N,12658.6800,E,21.500,271.30,170524,,,A") +
                             Nmea("GPVTG,271.30,T,,M,21.500,N,39.818,K,A");
  GpsPosition pos = {};
  NmeaParser parser(&pos);
  for (auto _ : state) {
    parser.Parse(second.data(), second.size());
    benchmark::DoNotOptimize(pos);
  }
  state.SetItemsProcessed(state.iterations() * 6);  // sentences
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(second.size()));
}
BENCHMARK(BM_NmeaSecond);

// Only the two sentences that are applied.
static void BM_NmeaRmcGga(benchmark::State& state) {
  const std::string text = Nmea("GPGGA,081503.00,3733.9900,N,12658.6800,E,1,07,1.12,38.5,M,18.4,M,,") +
                           Nmea("GPRMC,081503.00,A,3733.9900,N,12658.6800,E,21.500,271.30,170524,,,A");
  GpsPosition pos = {};
  NmeaParser parser(&pos);
  for (auto _ : state) {
    parser.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(pos);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_NmeaRmcGga);

BENCHMARK_MAIN();
