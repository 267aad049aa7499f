// The terminal's generated pictures and sounds: simple, legible, labelled
// stand-ins drawn by our own code at the names and sizes the programs use.
#pragma once

#include <string>

namespace term {

// Draws a w x h picture (background colour 0x00RRGGBB, a border, the label
// centred, or centred in the band above labelBottom and left of labelRight
// when those are given, its font made smaller when it would not fit) and
// writes it as a 24-bit BMP file at hostPath.
bool skin_write_bmp(const std::string& hostPath, int w, int h, uint32_t rgb, const std::wstring& label,
                    int labelBottom = 0, int labelRight = 0);
// Writes a PCM WAV file (8 kHz, 16-bit mono) holding a tone of freq Hz for ms.
bool skin_write_wav(const std::string& hostPath, int freq, int ms);

// The Launcher's pictures and sounds under the image base folder ceBase
// ("\ResidentFlash"). False at the first file that cannot be written.
bool skin_write_launcher(const std::wstring& ceBase, std::string* err);

// The television player's pictures under its image folder ceFolder
// ("\Residentflash\Programs\Images": "dmb\..." and the exit button).
bool skin_write_player(const std::wstring& ceFolder, std::string* err);

}  // namespace term
