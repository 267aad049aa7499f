// The library's exports and its one browser window object, made when the
// library loads.
#include "ambrel.h"

#include "browser_folder.h"
#include "file_browser_wnd.h"

namespace {

TFileBrowserWnd* g_pBrowser = nullptr;

struct LibraryLifetime {
  LibraryLifetime() { g_pBrowser = new TFileBrowserWnd(); }
  ~LibraryLifetime() {
    // A window still open at unload belongs to a process that is ending;
    // its object is left to it rather than torn down under the window layer.
    if (g_pBrowser && !g_pBrowser->GetHwnd()) {
      delete g_pBrowser;
      g_pBrowser = nullptr;
    }
  }
} g_Library;

}  // namespace

int OpenFileBrowser(HWND owner, int type, const wchar_t* currentFile, TList<wchar_t*>* outList) {
  return g_pBrowser ? g_pBrowser->Open(owner, type, currentFile, outList) : 0;
}

int GetFileList(int type, const wchar_t* currentFile, TList<wchar_t*>* outList) {
  return CollectFileList(type, currentFile, outList);
}
