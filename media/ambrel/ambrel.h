// Ambrel: a full-screen touch browser of media files for the media players,
// and a plain listing of a folder's media files. Both fill the caller's
// TList<wchar_t*> with heap path strings that the caller then owns (and the
// next fill deletes, when the caller leaves them in the list).
#pragma once

#include <windows.h>

#include "shared/tlist.h"

#define AMBREL_API __attribute__((visibility("default")))

// Media types and the files each lists.
enum {
  BROWSER_TYPE_AUDIO = 0,  // mp3, ogg, wav, wma
  BROWSER_TYPE_VIDEO = 1,  // wmv, avi, asf, mpg, mpeg
  BROWSER_TYPE_IMAGE = 2,  // bmp, jpg, jpeg, gif, png
  BROWSER_TYPE_ALL = 3,    // every file
};

// Posted to the owner window by the browser; it destroys its window after either.
enum : UINT {
  WM_BROWSER_FILECHOSEN = 6579,  // wParam: index of the chosen file in the caller's list
  WM_BROWSER_CLOSED = 6580,      // the user closed the browser; the list is untouched
};

// Opens the browser over owner in currentFile's folder (the media roots when
// currentFile is null or has no folder), with currentFile selected. Returns
// 1 when the window is open (one of the two messages will follow), 0 when it
// could not be made or a browser of this process is open already. outList
// must stay alive until a message arrives. A type outside 0 to 3 keeps the
// previous call's file set (every file before any call).
AMBREL_API int OpenFileBrowser(HWND owner, int type, const wchar_t* currentFile, TList<wchar_t*>* outList);

// Fills outList with the type's files in currentFile's folder, sorted by file
// name (types outside 0 to 2 list every file). currentFile's index, or -1.
AMBREL_API int GetFileList(int type, const wchar_t* currentFile, TList<wchar_t*>* outList);
