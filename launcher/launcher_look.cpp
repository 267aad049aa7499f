/*
 * Fills in font descriptions and joins picture paths for the views, the paths from the settings
 * singleton's image folder.
 */
#include "launcher_look.h"

#include <cwchar>

#include "launcher_messages.h"
#include "launcher_settings.h"

LOGFONT LauncherFont(LONG height, LONG weight, LONG escapement) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  lf.lfWeight = weight;
  lf.lfCharSet = JOHAB_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  // The zeroed struct supplies the terminator after at most 31 copied characters.
  wcsncpy(lf.lfFaceName, L"모리스_으뜸b", LF_FACESIZE - 1);
  return lf;
}

std::wstring LauncherImagePath(const wchar_t* name) {
  return CLauncherSettings::GetInstance()->GetImagePath() + LAUNCHER_IMG + name;
}
