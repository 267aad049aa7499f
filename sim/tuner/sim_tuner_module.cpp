// The tuner driver library of the emulated terminal: the shared object the
// platform finds for "\windows\dmb_nx3420.dll" (libdmb_nx3420.so). Loading
// it installs the device root's tuner (config/tuner.scenario) for the dll
// path, so that RegisterDevice(L"NXI", 1, ...) then finds it.
#include "sim_tuner.h"

namespace {
const bool g_installed = (sim_tuner_install_default(), true);
}  // namespace
