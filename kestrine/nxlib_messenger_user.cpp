// The tuner library's messages through the platform's window messages.
#include <shared/window_names.h>

#include "nxlib_host.h"

namespace {

struct UserMessenger : NxMessenger {
  BOOL Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override { return PostMessage(hwnd, msg, wp, lp); }
  BOOL SendNotify(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override { return SendNotifyMessage(hwnd, msg, wp, lp); }
  HWND FindNavigation() override { return FindWindow(names::kNaviClass, names::kNaviTitle); }
  // The wait for the receiving window ends at timeoutMs, or sooner if that window is hung. TRUE
  // means only that it handled the message in time: its own answer lands in result and is dropped.
  BOOL SendCopyData(HWND to, HWND from, ULONG_PTR dwData, const void* data, DWORD size, DWORD timeoutMs) override {
    // lpData is not const in the structure, hence the cast; cds lives on this stack, which is
    // enough because the send is synchronous.
    COPYDATASTRUCT cds{dwData, size, const_cast<void*>(data)};
    DWORD_PTR result = 0;
    return SendMessageTimeout(to, WM_COPYDATA, (WPARAM)from, (LPARAM)&cds, SMTO_ABORTIFHUNG, timeoutMs, &result) != 0;
  }
};

}  // namespace

NxMessenger* nxlib_WindowMessenger() {
  // Built on the first call and kept until the process ends, so callers share it and must not
  // delete it.
  static UserMessenger messenger;
  return &messenger;
}
