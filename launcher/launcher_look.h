// What the Launcher's views share: the font face and the picture folder.
#pragma once

#include <windows.h>

#include <string>

// A LOGFONT of the face "모리스_으뜸b" (antialiased, character set 130).
LOGFONT LauncherFont(LONG height, LONG weight, LONG escapement);
// The image base folder of the settings + "\Tambor\Launcher\res\Img\" + name.
std::wstring LauncherImagePath(const wchar_t* name);
