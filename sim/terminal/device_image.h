// The device image: one call makes a fresh device root with the CE folders,
// the program files at their install paths, the default registry values and
// configuration files, the generated pictures and sounds, a small
// navigation-data tree and a few sample media files.
#pragma once

#include <string>
#include <vector>

namespace term {

// A program of the terminal: its CE path and the host program that the
// program map ("<root>/config/programs") runs for it.
struct ProgramFile {
  const wchar_t* cePath;
  const char* host;  // a target in TERMINAL_BIN
};
// The project's programs and the stand-ins of the programs beside them.
const std::vector<ProgramFile>& image_programs();
// The program map's text: each CE path with its built target, or the
// stand-in while the target is not built.
std::string image_program_map();

// Where the Launcher and the Agent lie (the platform starts both at boot).
extern const wchar_t* const kLauncherPath;
extern const wchar_t* const kAgentPath;
extern const wchar_t* const kShellPath;  // "\Windows\explorer.exe": task bar and desktop

// Makes the image in the current device root (pl_root_dir). The root must be
// empty or missing; dataDir holds the files the image copies (NMEA logs).
// False with a message in err.
bool image_init(const std::string& dataDir, std::string* err);
// True when the root holds an image: its program map config/programs, or
// (the map lost: the boot makes it again) the shell's program file.
bool image_exists();

}  // namespace term
