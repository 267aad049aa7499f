// UTF-8 and wide text for the emulated terminal's tools (host file names,
// logs and command lines are UTF-8; the platform's text is wide).
#pragma once

#include <string>

namespace term {

std::string to_utf8(const std::wstring& w);
std::wstring from_utf8(const std::string& s);

}  // namespace term
