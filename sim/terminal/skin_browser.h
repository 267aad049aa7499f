// The media browser's skin pictures and the media player's sample files,
// drawn by our own code when the device image is made.
#pragma once

#include <string>

namespace term {

// The browser's PNG skin under the player's folder ceFolder
// ("\ResidentFlash\Programs\Media": "Images\Common\..." and "Images\Open\...").
bool skin_write_browser(const std::wstring& ceFolder, std::string* err);
// Sample pictures, a song with a cover picture and a film with captions
// ("Night Drive.avi" and ".smi") on the SD card's media folder.
bool skin_write_media_samples(std::string* err);

}  // namespace term
