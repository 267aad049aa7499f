// The browser window: a full-screen popup over the player that lists the
// current folder's subfolders and media files, six rows a page, moved
// through with five image buttons and taps, and answers the player with
// WM_BROWSER_FILECHOSEN or WM_BROWSER_CLOSED.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "browser_folder.h"
#include "browser_skin.h"
#include "common.h"
#include "marquee.h"

// Pending page slides, run by the next paint.
enum {
  SLIDE_NONE = 0,
  SLIDE_PREV_PAGE = -1,
  SLIDE_NEXT_PAGE = 1,
  SLIDE_PARENT = -2,
  SLIDE_ENTERED = 2,
};

class TFileBrowserWnd : public TWnd {
 public:
  // Reads the media roots ("MediaSD", "MediaMS") and, when both are set,
  // takes the host program's folder as the skin folder.
  TFileBrowserWnd();
  ~TFileBrowserWnd() override;

  void PreCreate() override {}
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // OpenFileBrowser: see ambrel.h.
  int Open(HWND owner, int type, const wchar_t* currentFile, TList<wchar_t*>* outList);

  // Commands 1002 to 1006, as the buttons post them.
  void OnBrowserCommand(int id);

  // State, for the host's tests.
  const std::wstring& GetCurrentFolder() const { return m_CurrentFolder; }
  const TEntryList& GetEntries() const { return m_Entries; }
  int GetSelection() const { return m_nSelection; }
  int GetTop() const { return m_nTop; }
  int GetPendingSlide() const { return m_nPendingSlide; }
  // The last slide a paint ran since the window opened (SLIDE_NONE when none).
  int GetLastSlide() const { return m_nLastSlide; }
  int GetPageNumber() const { return m_nTop / kRowsPerPage + 1; }
  int GetPageCount() const { return (m_Entries.GetCount() - 1) / kRowsPerPage + 1; }
  TImageButton* GetButton(int id) const;
  const TMarquee& GetRowMarquee() const { return m_RowMarquee; }
  const TMarquee& GetTitleMarquee() const { return m_TitleMarquee; }

 private:
  void OnCreate();
  void OnPaint();
  void OnLButtonDown(int x, int y);
  void OnLButtonUp(int x, int y);
  void Release();
  void ChangeFolder(const std::wstring& folder);
  int BuildResultList();
  void Choose(int index);
  void ShowParentButton(bool shown);
  void RedrawRow(int entryIndex);
  void InvalidateAll();
  bool AtRoot() const { return m_CurrentFolder == m_RootMarker; }
  bool OnPage(int entryIndex) const { return entryIndex >= m_nTop && entryIndex < m_nTop + kRowsPerPage; }
  TBrowserListView ListView();

  TList<wchar_t*>* m_pResultList;
  TEntryList m_Entries;
  std::wstring m_RootMarker;
  std::wstring m_ExtensionSet;
  bool m_bHasSet;
  int m_nType;
  std::wstring m_CurrentFolder;
  std::wstring m_CurrentFile;
  int m_nSelection;
  int m_nTop;
  TMarquee m_RowMarquee;
  TMarquee m_TitleMarquee;
  TBrowserSkin m_Skin;
  TList<TImageButton*> m_Buttons;
  DWORD m_dwLastTap;
  bool m_bTapped;  // false before the first tap in the list
  int m_bNotPainted;
  int m_nPendingSlide;
  int m_nLastSlide;
  std::vector<std::wstring> m_MediaRoots;
  std::wstring m_SkinFolder;
};

// The tap rule: a re-tap of the page's first row opens it only when the last
// tap (if any) was at least 301 ms before now.
bool RetapOpens(bool firstRowOfPage, bool hadTap, DWORD lastTap, DWORD now);
