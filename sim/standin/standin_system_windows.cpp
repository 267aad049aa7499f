#include "standin_extras.h"

#include <map>

namespace {
constexpr RECT kScreen{0, 0, 800, 480};
}  // namespace

const std::vector<StandInWindowSpec>* SystemProgramWindows(const std::wstring& file) {
  static const std::map<std::wstring, std::vector<StandInWindowSpec>> table = {
      {L"launcher.exe", {{L"LAUNCHER", L"Launcher", true, kScreen}}},
      {L"agent.exe", {{L"AGENT", L"Agent", false, {}}}},
      {L"lintor.exe", {{L"LINTOR", L"Lintor", false, {}}}},
      {L"gimblet.exe", {{L"GIMBLET", L"Gimblet", false, {}}}},
  };
  auto it = table.find(file);
  // Points into the static table, so it stays valid after the return.
  return it == table.end() ? nullptr : &it->second;
}
