// The key and reverse-gear watcher: a worker thread that waits on the GPIO
// device "PIO1:" and turns key presses and the reverse gear into messages
// for the main window (WM_PIO_EVENT), a wake-up for the call program while
// the screen is dark, or the closing of the rear-camera program. At its
// start it initialises the rear camera "CAM1:" once.
#pragma once

#include <windows.h>

#include "app_system.h"

#define GpioDevice L"PIO1:"
#define ReverseCameraDevice L"CAM1:"
// GPIO requests (the same codes as the Agent's GPIO header).
#define IOCTL_GPIO_WAIT_ON_MASK 0x80001002u
#define IOCTL_GPIO_SET_MASK 0x80001005u
#define IOCTL_CAM_INIT 0x0101A004u
#define CAM_INIT_VALUE 28
#define PIO_WATCH_MASK 0x7Cu

// Waits after a failed wait grow from the first to the last value, so a
// missing or failing device does not keep the processor busy.
#define PIO_RETRY_FIRST_MS 50
#define PIO_RETRY_LAST_MS 1000
// How long StopPioWatch waits for the thread to end.
#define PIO_STOP_WAIT_MS 2000

// The event of the highest-priority bit in a wait result (service key,
// call key, volume up, volume down, reverse gear), or -1 for none.
int PioEventFromBits(DWORD bits);

// Opens "PIO1:" and starts the thread. The platform calls go through
// system (not owned; null: the platform's own). Calling it again while the
// watcher runs does nothing.
void StartPioWatch(IAppSystem* system = nullptr);
// Stops the thread and waits for its end: the stop request and the closing
// of "PIO1:" wake it wherever it waits. A thread still inside a driver call
// after PIO_STOP_WAIT_MS is left to end by itself (with the closing of the
// device, which waits for that call); it no longer touches the settings,
// windows or system calls, so they may go once this returns. Safe to call
// when not running.
void StopPioWatch();
bool IsPioWatchRunning();
// Threads of the watcher that have not ended yet (also those a stop gave up:
// the watcher and the closing of its device).
int PioWatchThreadCount();
DWORD WINAPI PioWatchThread(LPVOID context);
