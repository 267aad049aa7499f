// The browser's skin set, buttons and fonts, and the drawing of its list:
// six rows of 64 pixels with an icon and the name of each entry.
#pragma once

#include <windows.h>

#include <string>

#include "browser_folder.h"
#include "image_button.h"
#include "marquee.h"
#include "skin_bitmap.h"

enum {
  IDC_BROWSER_OPEN = 1002,
  IDC_BROWSER_DOWN = 1003,
  IDC_BROWSER_UP = 1004,
  IDC_BROWSER_CLOSE = 1005,
  IDC_BROWSER_PARENT = 1006,
};

constexpr int kRowsPerPage = 6;
constexpr int kRowHeight = 64;
constexpr RECT kTitleRect{90, 18, 784, 82};
constexpr RECT kListRect{90, 82, 784, 466};
constexpr RECT kParentRect{110, 23, 161, 74};
constexpr COLORREF kIconKey = RGB(255, 0, 255);

struct TBrowserSkin {
  TSkinBitmap background;
  TSkinBitmap selectionBar;
  TSkinBitmap parentDisabled;
  TSkinBitmap fileIcon[3];  // even rows, odd rows, selected row
  TSkinBitmap folderIcon[3];
  HFONT hTitleFont = nullptr;     // 16 point bold
  HFONT hRowFont = nullptr;       // 14 point
  HFONT hSelectedFont = nullptr;  // 14 point bold

  void FreeBitmaps();
  void FreeFonts();
};

// Loads the skin for a media type from skinFolder ("" reads from the root)
// and makes the fonts for window (deleting earlier ones).
void LoadBrowserSkin(HWND window, const std::wstring& skinFolder, int type, TBrowserSkin* skin);
// Creates the five buttons (ids 1002 to 1006) over the background skin and
// appends them to buttons in that order.
void CreateBrowserButtons(HWND window, const std::wstring& skinFolder, HBITMAP background,
                          TList<TImageButton*>* buttons);
// A font of face at points for window's screen; bold gives weight 700.
HFONT CreateBrowserFont(HWND window, const wchar_t* face, int points, int bold);

// Draws text in rc (single line, vertically centred, left-aligned); a text
// wider than rc is cut to the longest fitting prefix whose last three
// characters become "...".
void DrawEndEllipsis(HDC hdc, const std::wstring& text, RECT rc);
// The text DrawEndEllipsis shows for text in a box of width pixels.
std::wstring EndEllipsisText(HDC hdc, const std::wstring& text, int width);

// What the list shows and where a selected row's long name scrolls.
struct TBrowserListView {
  const TBrowserSkin* skin;
  const TEntryList* entries;
  int top;        // first entry of the page
  int selection;  // -1 for none
  TMarquee* rowMarquee;
  HWND owner;
};
// Draws the list area into target: the whole list rectangle with every row
// of the page (or the empty-folder text), or with onlyRow >= 0 just that row
// of the page, built off-screen and copied in one step.
void DrawBrowserList(HDC target, const TBrowserListView& view, int onlyRow = -1);
// The rectangle of row i (0 to 5) of the page.
RECT BrowserRowRect(int i);
