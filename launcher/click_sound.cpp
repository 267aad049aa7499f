/*
 * Runs the bound player on a new thread for each click; the player pointer is atomic because that
 * thread loads it again after PlayClickSound's own check.
 */
#include "click_sound.h"

#include <atomic>

namespace {
std::atomic<ClickSoundPlayer> g_player{nullptr};
}

void SetClickSoundPlayer(ClickSoundPlayer player) { g_player = player; }

DWORD WINAPI PlayClickSoundThread(LPVOID path) {
  if (ClickSoundPlayer player = g_player.load()) player(static_cast<const wchar_t*>(path));
  return 0;
}

void PlayClickSound() {
  if (!g_player.load()) return;
  HANDLE h = CreateThread(nullptr, 0, PlayClickSoundThread, (LPVOID)CLICK_SOUND_PATH, 0, nullptr);
  if (!h) return;
  SetThreadPriority(h, THREAD_PRIORITY_NORMAL);
  CloseHandle(h);
}
