// Shared between the phone book and the dialler.
#pragma once

#include <string>

#include "pl_ras.h"

namespace ras {
// Reads a stored entry (false: none) and, when user is given, its user name.
bool read_entry(LPCWSTR name, RASENTRY* e, std::wstring* user);
}  // namespace ras
