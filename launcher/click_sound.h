// The click sound of the Launcher's buttons: each click starts a short
// thread that plays the wave file synchronously; nobody waits for it.
#pragma once

#include <windows.h>

#define CLICK_SOUND_PATH L"ResidentFlash\\Tambor\\Launcher\\res\\Sound\\CALL_55.WAV"

// Plays one wave file synchronously (the program binds the platform's sound
// call; without a player clicks are silent).
typedef void (*ClickSoundPlayer)(const wchar_t* path);
void SetClickSoundPlayer(ClickSoundPlayer player);

// Starts PlayClickSoundThread with CLICK_SOUND_PATH at normal priority.
void PlayClickSound();
DWORD WINAPI PlayClickSoundThread(LPVOID path);
