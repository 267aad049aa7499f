// The Launcher's own message numbers, command codes, screen commands, button
// ids and timer ids. Numbers shared with other programs' code (0x52C, 0x52D,
// 803, 3405, the registered names) come from shared/messages.h.
#pragma once

#include <windows.h>

#include "shared/messages.h"

// ---- messages to the Launcher's main window ---------------------------------
#define WM_APP_COMMAND msg::kAppCommand  // 0x52C: wParam code, lParam value
#define WM_APP_NOTIFY msg::kAppNotify    // 0x52D
#define WM_VOLUME_OSD 1326               // re-show the volume bar while it shows
#define WM_LAUNCHER_NOTIFY 2025
#define WM_LAUNCHER_ACTION 2026
#define WM_SCREEN_CMD_ALT 2027  // treated exactly as WM_SCREEN_CMD
#define WM_SCREEN_CMD 2028      // wParam SCR_*, lParam its value
#define WM_DEVICE_NOTICE 2152
#define WM_SCREEN_FORWARD 2154  // screen codes for the top view only
#define WM_RELOAD_SETTINGS 2254
#define WM_BACKUP_NAVI_DATA 3924
#define WM_SOUND_MUTE 4024
#define WM_SOUND_UNMUTE 4025
#define WM_PIO_EVENT 4124  // wParam: PIO_EVENT_*
#define WM_SDCARD_MISSING 0xC00A

// ---- messages to other programs --------------------------------------------
#define WM_SIBLING_EXIT 2119
#define WM_CALLAPP_SCREEN_KEY 2225
#define WM_CALLAPP_REQUEST_A 3036
#define WM_CALLAPP_REQUEST_B 3040

// ---- WM_COPYDATA dwData -------------------------------------------------------
#define WM_CDMA_STATUS_RSP msg::kCopyCdmaStatus  // 9991 in: two floats, RSSI dBm and Ec/Io dB
#define WM_CALLAPP_SHOW_TEXT msg::kCopyCallText  // 9006 out: ANSI text to the call program
#define WM_NAV_OVER_DMB 1036
#define WM_NAV_SHOW 1038
#define WM_NAV_SET_VOLUME 1069
#define WM_NAV_SET_VOLUME_QEL 1144

// ---- codes of WM_APP_COMMAND, WM_LAUNCHER_NOTIFY and WM_LAUNCHER_ACTION -----
#define APPMSG_SHOW_CALL 102
#define APPMSG_SHOW_LAUNCHER 103
#define APPMSG_GO_HOME 106
#define APPMSG_BROADCAST_VOLUME_IF_0 107
#define APPMSG_START_PLAYER 301
#define APPMSG_START_PLAYER_TPEG 302
#define APPMSG_SET_VOLUME 401
#define APPMSG_VOLUME_UP 402
#define APPMSG_VOLUME_DOWN 403
#define APPMSG_BROADCAST_VOLUME 404
#define APPMSG_START_CAMERA 410
#define APPMSG_SET_VOLUME_ALL msg::kCmdSetVolume  // 3405
#define APPMSG_SAVE_STATE 3505
#define APPMSG_START_NAVI 9000
#define APPMSG_EXIT_TO_SHELL 9001
#define APPMSG_START_RECORDER 9002
#define APPMSG_CLOSE_VIEWER 9003
#define APPMSG_START_HELPER 9900

#define NOTE_VOLUME msg::kNoteVolume  // 803, WM_APP_NOTIFY to the volume listeners
#define NOTE_NAVI_HOME 505            // WM_APP_NOTIFY to the flash navigation program

// ---- screen commands (WM_SCREEN_CMD wParam) ------------------------------------
#define SCR_SHOW 2
#define SCR_HIDE 3
#define SCR_ANTENNA 6
#define SCR_POPUP_TEXT 7  // lParam: wide text
#define SCR_INVALIDATE 8  // lParam: RECT*, or 0 for the whole window
#define SCR_POPUP_LAYOUT 9
#define SCR_CALL_STARTED 120  // sent, acted on by no view

#define SCREEN_HOME 1000
#define SCREEN_POPUP 1001

// ---- button and command ids (CAppManager::OnCommand) --------------------------
#define ID_ENTRY_LAST 100
#define ID_VOLUME_BUTTON 113
#define ID_CALL_PROGRAM 114
#define ID_EXIT_TO_SHELL 115
#define ID_POPUP_OK 117
#define ID_POPUP_NO 118

// ---- key watcher events (WM_PIO_EVENT wParam) -----------------------------------
#define PIO_EVENT_SERVICE 0
#define PIO_EVENT_CALL 1
#define PIO_EVENT_VOLUME_UP 2
#define PIO_EVENT_VOLUME_DOWN 3
#define PIO_EVENT_REVERSE 40

// ---- timers of the main window and the volume window ----------------------------
#define TIMER_START_NAVI 2
#define TIMER_START_CALL 3
#define TIMER_VOLUME_HIDE 8
#define TIMER_DMB_CHECK 9
#define TIMER_HOME_REFRESH 14
#define TIMER_START_NAVI_MS 3000
#define TIMER_START_CALL_MS 30000
#define TIMER_VOLUME_HIDE_MS 2000
#define TIMER_DMB_CHECK_MS 60000
#define TIMER_HOME_REFRESH_MS 10000

// The folder of the Launcher's pictures under the image base folder.
#define LAUNCHER_IMG L"\\Tambor\\Launcher\\res\\Img\\"
