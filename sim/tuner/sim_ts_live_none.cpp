// The stream of a tuner that makes none: the build of the tuner for programs
// that read its scenario and control files only (sim_tuner_files). Every
// service's stream says why it is missing, as one whose encoders are missing
// does, and produces no bytes.
#include "sim_ts_live.h"

struct SimTsLive::Impl {
  std::string error = "this program's tuner makes no stream (it reads the tuner's files only)";
};

SimTsLive::SimTsLive(const std::string&, bool) : impl_(std::make_unique<Impl>()) {}
SimTsLive::~SimTsLive() = default;
bool SimTsLive::ok() const { return false; }
const std::string& SimTsLive::error() const { return impl_->error; }
void SimTsLive::ProduceUntil(uint64_t, int64_t, std::vector<uint8_t>*) {}
void SimTsLive::SkipTo(uint64_t) {}
void SimTsLive::Finish(std::vector<uint8_t>*) {}

SimTsClip sim_ts_make_clip(const std::string&, bool, int, std::string* error) {
  if (error) *error = "this program's tuner makes no stream";
  return {};
}
