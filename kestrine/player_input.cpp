// Input of the player window: press and release on the button table, the
// debounce, the click actions, list pages, the volume buttons and the
// hidden trace switch.
#include <pl_wave.h>

#include "nxlib.h"
#include "player.h"
#include "player_skin.h"

namespace {

const wchar_t kClickSound[] = L"\\Residentflash\\Programs\\click.wav";
const wchar_t kNavigationProgram[] = L"\\sdmmc\\Zorkel\\Zorkel.exe";

void DrawButtonNow(HWND hwnd, int32_t row, bool selected) {
  HDC dc = GetDC(hwnd);
  DrawSkinButton(dc, row, selected);
  ReleaseDC(hwnd, dc);
}

void RedrawVolume(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  DrawVolumeLevel(dc);
  ReleaseDC(hwnd, dc);
}

int32_t ListCount() { return (int32_t)g_player.channels.size(); }

void MoveHighlight(HWND hwnd, int32_t from, int32_t to) {
  // Both row pictures are rendered before the single panel repaint, so the list never shows two
  // highlighted rows or none. A position without an item is skipped by RenderChannelRow.
  RenderChannelRow(hwnd, from, 0);
  RenderChannelRow(hwnd, to, 1);
  RepaintChannelListPanel(hwnd);
}

bool PressAllowed(int32_t row) {
  if (g_player.scanState != 0 && ((row >= 2 && row <= 11) || row == SKIN_ROW_SEARCH)) return false;
  // OnClick relies on this: with no channels, the previous button would compute count - 1 = -1 as
  // the current position.
  if (ListCount() == 0 && (row == 2 || row == 9 || row == 10 || row == 11)) return false;
  if (row == SKIN_ROW_VOLUME_DOWN && g_player.volume == 0) return false;
  if (row == SKIN_ROW_VOLUME_UP && g_player.volume == 1000 && !g_player.mute) return false;
  return true;
}

void ShowPipOrNormal(HWND hwnd) {
  UpdateViewSize(hwnd, Peers()->FindNavigation() ? VIEW_SIZE_PIP : VIEW_SIZE_NORMAL, 1);
}

void OnExitClick(HWND hwnd) {
  g_player.statusPicture = STATUS_WAIT;
  g_player.covered = 1;
  RepaintStatusArea(hwnd);
  // While the navigation program runs, the exit button just enters the TPEG-only mode; the program
  // ends itself only when there is none.
  if (Peers()->FindNavigation()) {
    Sleep(100);
    EnterTpegOnlyMode(hwnd, 0);
  } else {
    ReleaseForExit();
  }
}

void OnPipClick(HWND hwnd) {
  // Three cases in order: navigation already running, so just shrink; installed but not running,
  // so start it and shrink; not on the card, so tell the Launcher and keep the view.
  if (Peers()->FindNavigation()) {
    UpdateViewSize(hwnd, VIEW_SIZE_PIP, 1);
    return;
  }
  if (GetFileAttributes(kNavigationProgram) != INVALID_FILE_ATTRIBUTES) {
    LaunchSelf(kNavigationProgram);
    UpdateViewSize(hwnd, VIEW_SIZE_PIP, 1);
    return;
  }
  Peers()->SendNotify(Peers()->FindLauncher(), WM_SDCARD_MISSING, 1, 1);
}

void OnClick(HWND hwnd, int32_t row) {
  int32_t count = ListCount();
  switch (row) {
    case SKIN_ROW_EXIT:
      OnExitClick(hwnd);
      break;
    case SKIN_ROW_VIDEO:
      UpdateViewSize(hwnd, VIEW_SIZE_FULL, 1);
      break;
    case SKIN_ROW_PAGE_UP:
    case SKIN_ROW_PAGE_DOWN:
      UpdateListPage(row);
      RepaintChannelListPanel(hwnd);
      break;
    case SKIN_ROW_NEXT:
    case SKIN_ROW_PREVIOUS:
      // Keeps the old position, so that ReleaseNormal sees touched and current differ and moves
      // the highlight. With three channels and current 2, next gives touched 2 and current 0.
      g_player.touched = g_player.current;
      if (row == SKIN_ROW_NEXT)
        g_player.current = g_player.current + 1 >= count ? 0 : g_player.current + 1;
      else
        g_player.current = g_player.current <= 0 ? count - 1 : g_player.current - 1;
      // The page follows the new position before the highlight is redrawn, so that repaint already
      // shows the right six rows.
      UpdateListPage(row);
      SelectChannel(hwnd, g_player.current);
      break;
    case SKIN_ROW_VOLUME_DOWN:
      if (g_player.volume <= 0) break;
      g_player.volume -= 100;
      // Turning the volume down also ends a mute unless it reaches zero: muted at 500 becomes 400
      // and audible, while 100 becomes 0 and muted.
      g_player.mute = g_player.volume == 0 ? 1 : 0;
      NotifyLauncherVolume(g_player.volume);
      break;
    case SKIN_ROW_MUTE:
      if (g_player.mute) {
        g_player.mute = 0;
        // An unmute at volume 0 would stay silent, so it begins at 100. Together with the mute
        // branch, 100 goes to 0 and back to 100.
        if (g_player.volume == 0) g_player.volume = 100;
      } else {
        g_player.mute = 1;
        if (g_player.volume == 100) g_player.volume = 0;
      }
      DebugTrace("OnLButtonUp : mute[%d]\n", g_player.mute);
      // The Launcher hears 0 during a mute even though a volume such as 500 remains stored for the
      // unmute.
      NotifyLauncherVolume(g_player.mute ? 0 : g_player.volume);
      break;
    case SKIN_ROW_VOLUME_UP:
      if (g_player.volume >= 1000) break;
      g_player.volume += 100;
      g_player.mute = 0;
      NotifyLauncherVolume(g_player.volume);
      break;
    case SKIN_ROW_SEARCH:
      // The searching picture is painted before the scan begins, so the user sees it at once.
      g_player.statusPicture = STATUS_SEARCHING;
      g_player.covered = 1;
      RepaintStatusArea(hwnd);
      StartScan(hwnd, g_player.region);
      break;
    case SKIN_ROW_PIP:
      OnPipClick(hwnd);
      break;
    case 20:
    case 21:
    case 22:
      TrackHiddenGesture(row);
      break;
    default:
      // PressNormal left the tapped position in touched. Tapping the channel that is already
      // current selects nothing.
      if (row >= SKIN_ROW_LIST_FIRST && row <= SKIN_ROW_LIST_LAST && g_player.touched != g_player.current) {
        g_player.current = g_player.touched;
        SelectChannel(hwnd, g_player.current);
      }
      break;
  }
}

void PressNormal(HWND hwnd, int x, int y) {
  int32_t row = HitTestSkinButton(x, y);
  if (row == SKIN_ROW_NONE || !PressAllowed(row)) return;
  g_player.pressedRow = row;
  if (row >= SKIN_ROW_LIST_FIRST && row <= SKIN_ROW_LIST_LAST) {
    // With listTop 6, the second row of the list is position 7.
    int32_t position = g_player.listTop + row - SKIN_ROW_LIST_FIRST;
    g_player.touched = position;
    if (position >= ListCount())
      g_player.touched = g_player.current;
    else if (position != g_player.current)
      MoveHighlight(hwnd, g_player.current, position);
    return;
  }
  DrawButtonNow(hwnd, row, true);
}

void ReleaseNormal(HWND hwnd, int x, int y) {
  int32_t pressed = g_player.pressedRow;
  if (pressed == SKIN_ROW_NONE) return;
  // The mute button is left out because its picture depends on the mute state. RedrawVolume below
  // picks the right one when the press is dropped.
  if (pressed != SKIN_ROW_MUTE) DrawButtonNow(hwnd, pressed, false);
  int32_t row = HitTestSkinButton(x, y);
  if (row == pressed) {
    // SND_SYNC waits for the sound to end, so the action starts after the click is heard.
    if (row != SKIN_ROW_VIDEO) PlaySound(kClickSound, nullptr, SND_FILENAME | SND_SYNC);
    OnClick(hwnd, row);
  }
  if (pressed == SKIN_ROW_MUTE && row != SKIN_ROW_MUTE) RedrawVolume(hwnd);
  // Serves two cases: a list press that was dropped, where the highlight returns to current, and a
  // next or previous click, where it moves on to the new channel.
  if (g_player.current != g_player.touched) {
    MoveHighlight(hwnd, g_player.touched, g_player.current);
    g_player.touched = g_player.current;
  }
  g_player.pressedRow = SKIN_ROW_NONE;
}

}  // namespace

void OnPlayerLButtonDown(HWND hwnd, int x, int y) {
  if (g_player.exiting || g_player.debounce) return;
  g_player.pressedRow = SKIN_ROW_NONE;
  switch (g_player.viewMode) {
    case VIEW_SIZE_NORMAL:
      PressNormal(hwnd, x, y);
      break;
    case VIEW_SIZE_ICON: {
      HDC dc = GetDC(hwnd);
      DrawSkinBitmap(dc, g_skinButtons[SKIN_ROW_ICON].selected, 0, 0, 74, 74);
      ReleaseDC(hwnd, dc);
      // The capture brings the release to this window even when the finger has slid off it;
      // OnPlayerLButtonUp gives it back.
      SetCapture(hwnd);
      break;
    }
    case VIEW_SIZE_PIP:
      SetCapture(hwnd);
      break;
    default:
      break;
  }
}

void OnPlayerLButtonUp(HWND hwnd, int x, int y) {
  if (g_player.exiting || g_player.debounce) return;
  // Set before the action runs. Presses and releases are then ignored until the timer handler
  // clears the flag, so a bouncing touch can't click twice.
  g_player.debounce = 1;
  SetTimer(hwnd, TIMER_DEBOUNCE, 300, nullptr);
  switch (g_player.viewMode) {
    case VIEW_SIZE_NORMAL:
      ReleaseNormal(hwnd, x, y);
      break;
    case VIEW_SIZE_FULL:
      ShowPipOrNormal(hwnd);
      break;
    case VIEW_SIZE_PIP:
      ReleaseCapture();
      // Under the capture a release may lie outside the window, even at negative coordinates, and
      // then counts as cancelled.
      if (x >= 0 && x < 320 && y >= 0 && y < 240) UpdateViewSize(hwnd, VIEW_SIZE_NORMAL, 1);
      break;
    case VIEW_SIZE_ICON: {
      ReleaseCapture();
      HDC dc = GetDC(hwnd);
      DrawSkinBitmap(dc, g_skinButtons[SKIN_ROW_ICON].normal, 0, 0, 74, 74);
      ReleaseDC(hwnd, dc);
      if (x >= 0 && x < 74 && y >= 0 && y < 74) ShowPipOrNormal(hwnd);
      break;
    }
    default:
      break;
  }
}

void RestorePressedButton(HWND hwnd) {
  if (g_player.pressedRow < SKIN_ROW_PREVIOUS || g_player.pressedRow > SKIN_ROW_SEARCH) return;
  DrawButtonNow(hwnd, g_player.pressedRow, false);
  g_player.pressedRow = SKIN_ROW_NONE;
}

void UpdateListPage(int reason) {
  int32_t count = ListCount();
  // Up to six items fit on one page, so there is nothing to turn.
  if (count < 7) return;
  int32_t& top = g_player.listTop;
  auto pageDown = [&](int32_t pages) { top += 6 * pages; };
  auto pageUp = [&](int32_t pages) {
    top -= 6 * pages;
    if (top < 0) top = 0;
  };
  int32_t current = g_player.current;
  switch (reason) {
    case 10:
    case 11:
      if (current < top)
        pageUp((top - current - 1) / 6 + 1);
      else if (current > top)
        pageDown((current - top) / 6);
      break;
    case 9:
      // From the last page the list goes round to the first: with 13 items and top 12, two pages
      // up give 0.
      if (top + 6 >= count)
        pageUp(top / 6);
      else
        pageDown(1);
      break;
    case 2:
      if (top == 0)
        pageDown(count % 6 == 0 ? count / 6 - 1 : count / 6);
      else
        pageUp(1);
      break;
    default:
      break;
  }
}

void NotifyLauncherVolume(int32_t volume) {
  Peers()->SendNotify(Peers()->FindLauncher(), WM_APP_COMMAND, 3405, volume / 100);
}

void TrackHiddenGesture(int32_t row) {
  // Clicks are counted in fixed groups of three, and a wrong click does not start a new group. 20,
  // 21, 22, 20 therefore fails: the group ends at 22, and the last 20 opens the next.
  g_player.gestureClicks++;
  if (g_player.gestureClicks == 1) {
    g_player.gestureState = row == 21 ? 1 : 0;
  } else if (g_player.gestureClicks == 2) {
    g_player.gestureState = (g_player.gestureState == 1 && row == 22) ? 2 : 0;
  } else {
    if (g_player.gestureState == 2 && row == 20) g_player.traceOn = 1;
    g_player.gestureClicks = 0;
    g_player.gestureState = 0;
  }
}
