// The Launcher program: the device's shell and home screen.
#include <windows.h>

#include <pl_wave.h>
#include "click_sound.h"
#include "launcher_window.h"

#include "wave_volume.h"

namespace {

CWaveOutVolume g_waveVolume;

// SND_SYNC holds the calling thread until the sound has ended.
void PlayWaveSync(const wchar_t* path) { PlaySound(path, nullptr, SND_FILENAME | SND_SYNC); }

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
  // Both are set before InitInstance, so code it runs already has a volume device and a click
  // player.
  SetLauncherVolumeOut(&g_waveVolume);
  SetClickSoundPlayer(PlayWaveSync);
  if (!InitInstance(instance, show)) return 0;
  HACCEL accel = LoadAccelerators(instance, MAKEINTRESOURCE(2));
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) {
    // A key that matched an accelerator has already been sent as a command.
    if (!TranslateAccelerator(msg.hwnd, accel, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return (int)msg.wParam;
}
