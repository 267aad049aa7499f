// What the tuner library needs from around it, behind two small interfaces:
// the window messages it sends (to the player window and the navigation
// window) and the picture view that builds and runs the graph. The player
// installs the real ones; tests install recording fakes.
#pragma once

#include <windows.h>

#include <cstdint>

struct NxMessenger {
  virtual ~NxMessenger() = default;
  virtual BOOL Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) = 0;
  // Non-blocking send (the receiver runs it later on its own thread).
  virtual BOOL SendNotify(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) = 0;
  // The navigation window (class "Plovan_ipc", title "Zorkel"), or null.
  virtual HWND FindNavigation() = 0;
  // WM_COPYDATA {dwData, size, data} from 'from' to 'to', waiting at most
  // timeoutMs for the receiver. FALSE when it was not handled in time.
  virtual BOOL SendCopyData(HWND to, HWND from, ULONG_PTR dwData, const void* data, DWORD size, DWORD timeoutMs) = 0;
};

// The picture view. The defaults are those of a view without a picture:
// it starts, never has a graph, and accepts every request.
struct NxView {
  virtual ~NxView() = default;
  // Starts the view's thread; null on failure.
  virtual HWND Init(HWND owner) { return owner; }
  virtual void Destroy() {}
  virtual void RequestStop() {}  // stop the graph when one exists
  virtual HRESULT PlayDmb() { return S_OK; }
  virtual void SetPlayWanted(int on) {}
  virtual void SetKeepPlaying(int on) {}
  virtual void SetRequestGeneration(uint32_t generation) {}
  virtual void ClearDestroyVideoMode() {}
  virtual int DestroyVideoMode() { return 0; }
  virtual void SetUserExit() {}
  virtual HRESULT GetStreamReady(DWORD* flags) { return E_FAIL; }
  virtual HRESULT SetVolumeLevel(int level) { return S_OK; }
  virtual HRESULT DestroyVideo(int on) { return 0; }
  // Releases the graph (the caller holds the graph lock).
  virtual void ReleaseGraph() {}
  // Frees the view's own locks: called once by the library's final
  // release, after every thread that used them has ended.
  virtual void FreeLocks() {}
};

// The messenger over the platform's window messages (the default).
NxMessenger* nxlib_WindowMessenger();

// Installs the messenger and the view (not owned; null restores the
// defaults: window messages, a view without a picture). Call before
// nxlib_InitApp.
void nxlib_SetMessenger(NxMessenger* messenger);
void nxlib_SetView(NxView* view);
NxMessenger* nxlib_Messenger();
NxView* nxlib_View();
