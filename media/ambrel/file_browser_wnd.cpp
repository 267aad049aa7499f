/*
 * Runs the browser window from its message handler: key commands and taps change the folder, the
 * selection and the top row, and a repaint then draws the result off screen and copies it over.
 * Open stores the request before it creates the window, because WM_CREATE loads the skin, buttons
 * and folder from those fields. A folder or page change leaves a pending slide, which the next
 * successful paint uses up. Choosing a file fills the caller's list, posts the file's index to the
 * parent and destroys the window. Release undoes the per-window state, so the same object can be
 * opened again.
 */
#include "file_browser_wnd.h"

#include <cstdio>

#include "ambrel.h"
#include "slide.h"

namespace {

const wchar_t* const kRootMarker = L"\\";
const DWORD kNoAnimationStyle = 0x04000000;
const DWORD kRetapGuardMs = 301;
constexpr RECT kFolderTextRect{170, 18, 704, 82};

// A value of HKLM "SOFTWARE\Korvex" (at most 520 bytes); false when missing.
bool ReadKorvexValue(const wchar_t* name, std::wstring* out) {
  HKEY key;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, 0, &key) != ERROR_SUCCESS) return false;
  // 520 bytes hold 260 wide characters, so the 261st element stays zero and ends the string even
  // when the value is stored without a terminator. A longer value makes the query fail and the
  // function returns false.
  wchar_t buf[261] = {0};
  DWORD size = 520, type = 0;
  LONG r = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return false;
  *out = buf;
  return true;
}

bool Inside(const RECT& rc, int x, int y) { return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom; }

}  // namespace

// The unsigned subtraction stays right when the tick count wraps: a last tap at 0xFFFFFFF0 and one
// now at 0x120 give 0x130, or 304 ms, which opens. Rows other than the page's first open on a
// re-tap at any speed.
bool RetapOpens(bool firstRowOfPage, bool hadTap, DWORD lastTap, DWORD now) {
  return !firstRowOfPage || !hadTap || static_cast<DWORD>(now - lastTap) >= kRetapGuardMs;
}

TFileBrowserWnd::TFileBrowserWnd()
    : m_pResultList(nullptr),
      m_RootMarker(kRootMarker),
      m_bHasSet(false),
      m_nType(0),
      m_nSelection(0),
      m_nTop(0),
      m_RowMarquee(IDT_ROW_MARQUEE),
      m_TitleMarquee(IDT_TITLE_MARQUEE),
      m_dwLastTap(0),
      m_bTapped(false),
      m_bNotPainted(1),
      m_nPendingSlide(SLIDE_NONE),
      m_nLastSlide(SLIDE_NONE) {
  // The order matters: without MediaSD neither MediaMS nor the skin folder is set, and without
  // MediaMS the first root is kept but the skin folder stays empty.
  std::wstring sd, ms;
  if (!ReadKorvexValue(L"MediaSD", &sd)) return;
  m_MediaRoots.push_back(sd);
  if (!ReadKorvexValue(L"MediaMS", &ms)) return;
  m_MediaRoots.push_back(ms);
  wchar_t module[MAX_PATH] = {0};
  GetModuleFileName(nullptr, module, MAX_PATH);
  m_SkinFolder = GetPathDirOnly(module);
}

TFileBrowserWnd::~TFileBrowserWnd() {
  // DestroyWindow sends WM_DESTROY before it returns, while this class's handler can still run.
  // Release leaves the fonts alone, so they are freed separately here.
  if (GetHwnd()) DestroyWindow(GetHwnd());
  Release();
  m_Skin.FreeFonts();
}

// Returns 1 once the window exists, and 0 when one is already open or creation fails. An unknown
// type keeps the extension set of an earlier call, and only a first call falls back to the full
// set. The outList pointer is kept, not copied, so the list must outlive the window.
int TFileBrowserWnd::Open(HWND owner, int type, const wchar_t* currentFile, TList<wchar_t*>* outList) {
  if (GetHwnd()) return 0;  // one browser window at a time
  m_nType = type;
  if (const wchar_t* set = BrowserExtensionSet(type)) {
    m_ExtensionSet = set;
    m_bHasSet = true;
  } else if (!m_bHasSet) {
    m_ExtensionSet = BrowserExtensionSet(BROWSER_TYPE_ALL);
    m_bHasSet = true;
    NKDbgPrintfW(L"Ambrel: unknown media type %d, listing every file\r\n", type);
  }
  m_CurrentFile = currentFile ? currentFile : L"";
  m_pResultList = outList;
  std::wstring folder = currentFile ? GetPathDirOnly(currentFile) : std::wstring();
  m_CurrentFolder = folder.empty() ? m_RootMarker : folder;
  HWND h = CreateEx(kNoAnimationStyle, L"AMBREL", L"AMBREL", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                    GetSystemMetrics(SM_CYSCREEN), owner, nullptr, nullptr);
  if (!h) {
    NKDbgPrintfW(L"Ambrel: the browser window cannot be created (%u)\r\n", GetLastError());
    return 0;
  }
  return 1;
}

TImageButton* TFileBrowserWnd::GetButton(int id) const {
  for (void* pos = m_Buttons.GetHeadPosition(); pos;) {
    TImageButton* b = m_Buttons.GetNext(pos);
    if (b->GetId() == id) return b;
  }
  return nullptr;
}

TBrowserListView TFileBrowserWnd::ListView() {
  return TBrowserListView{&m_Skin, &m_Entries, m_nTop, m_nSelection, &m_RowMarquee, GetHwnd()};
}

LRESULT TFileBrowserWnd::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_COMMAND:
      OnBrowserCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == IDT_ROW_MARQUEE) m_RowMarquee.OnTimer(GetHwnd());
      if (wParam == IDT_TITLE_MARQUEE) m_TitleMarquee.OnTimer(GetHwnd());
      return 0;
    case WM_LBUTTONDOWN:
      // The cast to short keeps the sign: with the mouse captured, a release left of or above the
      // window gives negative coordinates.
      OnLButtonDown(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_DESTROY:
      // Release needs the window handle to stop the marquees, so it runs before the base class
      // handles the message.
      Release();
      return TWnd::ProcessMessage(msg, wParam, lParam);
    case WM_CLOSE:
      Release();
      return 0;
    case WM_ACTIVATE:
    case WM_ERASEBKGND:
    case WM_MOUSEMOVE:
      return 0;
    default:
      return TWnd::ProcessMessage(msg, wParam, lParam);
  }
}

void TFileBrowserWnd::Release() {
  m_RowMarquee.Stop(GetHwnd());
  m_TitleMarquee.Stop(GetHwnd());
  FreeEntries(&m_Entries);
  // GetNext moves pos on before the button is deleted; RemoveAll then drops the dangling pointers.
  for (void* pos = m_Buttons.GetHeadPosition(); pos;) delete m_Buttons.GetNext(pos);
  m_Buttons.RemoveAll();
  m_Skin.FreeBitmaps();
  // Mouse input is ignored again until the next paint.
  m_bNotPainted = 1;
}

// The skin comes first because the buttons are given its background bitmap, and the buttons come
// before ChangeFolder, which looks up the parent button. The current file is selected last, since
// ChangeFolder resets the selection to 0.
void TFileBrowserWnd::OnCreate() {
  LoadBrowserSkin(GetHwnd(), m_SkinFolder, m_nType, &m_Skin);
  CreateBrowserButtons(GetHwnd(), m_SkinFolder, m_Skin.background.GetBitmap(), &m_Buttons);
  m_nPendingSlide = SLIDE_NONE;
  m_nLastSlide = SLIDE_NONE;
  m_bTapped = false;
  ChangeFolder(m_CurrentFolder);
  int found = FindEntry(m_Entries, m_CurrentFile.c_str());
  m_nSelection = found < 0 ? 0 : found;
  // Integer division rounds down to the page's first row: with six rows a page, entry 14 gives 14
  // / 6 * 6 = 12.
  m_nTop = m_nSelection / kRowsPerPage * kRowsPerPage;
}

void TFileBrowserWnd::ShowParentButton(bool shown) {
  TImageButton* parent = GetButton(IDC_BROWSER_PARENT);
  if (!parent) return;
  parent->SetShown(shown ? 1 : 0);
  InvalidateRect(GetHwnd(), &kParentRect, FALSE);
  UpdateWindow(GetHwnd());
}

// UpdateWindow paints before it returns, so a slide set beforehand runs within this call.
void TFileBrowserWnd::InvalidateAll() {
  InvalidateRect(GetHwnd(), nullptr, FALSE);
  UpdateWindow(GetHwnd());
}

void TFileBrowserWnd::ChangeFolder(const std::wstring& folder) {
  // This can paint at once, so it comes before the old entries are freed. Callers set their
  // pending slide after ChangeFolder, or this paint would use it up on the old rows.
  ShowParentButton(!folder.empty() && folder != m_RootMarker);
  FreeEntries(&m_Entries);
  m_CurrentFolder = folder;
  if (folder == m_RootMarker)
    ScanRoots(m_MediaRoots, &m_Entries);
  else if (!folder.empty())
    ScanFolder(folder, TBrowserFilter(m_ExtensionSet.c_str()), &m_Entries);
  m_RowMarquee.Reset();
  m_nSelection = 0;
  m_nTop = 0;
}

// Returns the selected file's index in the caller's list, or -1 with that list untouched when no
// file is selected or no list was given. The paths are copied because the entries are freed with
// the window. The index is looked up after the sort, as skipped folders and sorting can both move
// it away from m_nSelection.
int TFileBrowserWnd::BuildResultList() {
  TBrowserEntry* selected = EntryAt(m_Entries, m_nSelection);
  if (!selected || selected->nKind != ENTRY_FILE || !m_pResultList) return -1;
  ClearPathList(m_pResultList);
  for (void* pos = m_Entries.GetHeadPosition(); pos;) {
    TBrowserEntry* e = m_Entries.GetNext(pos);
    if (e->nKind == ENTRY_FILE) m_pResultList->AddTail(HeapCopy(e->pszPath));
  }
  m_pResultList->Sort(CompareFileNames);
  return FindPath(*m_pResultList, selected->pszPath);
}

void TFileBrowserWnd::Choose(int index) {
  // The message is posted, not sent, so the window is torn down before the parent's message loop
  // delivers it.
  PostMessage(GetParentHwnd(), WM_BROWSER_FILECHOSEN, static_cast<WPARAM>(index), 0);
  DestroyWindow(GetHwnd());
}

void TFileBrowserWnd::OnBrowserCommand(int id) {
  int count = m_Entries.GetCount();
  switch (id) {
    case IDC_BROWSER_OPEN: {
      // A selection of -1 stands for the parent button. It arises only when Up is pressed in an
      // empty list, where count - 1 is -1.
      if (m_nSelection == -1) {
        OnBrowserCommand(IDC_BROWSER_PARENT);
        return;
      }
      if (count == 0) return;
      TBrowserEntry* e = EntryAt(m_Entries, m_nSelection);
      if (!e) return;
      if (e->nKind == ENTRY_FOLDER) {
        // ChangeFolder frees the entries, so e must not be used after this call.
        ChangeFolder(e->pszPath);
        m_nPendingSlide = SLIDE_ENTERED;
        break;
      }
      int index = BuildResultList();
      if (index >= 0) {
        Choose(index);
        return;
      }
      break;
    }
    case IDC_BROWSER_DOWN: {
      int oldTop = m_nTop;
      // Wraps from the last entry to the first. With eight entries, moving from 5 to 6 changes the
      // top from 0 to 6 and slides; moving on from 7 returns to 0 and also slides as a next page.
      m_nSelection = m_nSelection + 1 >= count ? 0 : m_nSelection + 1;
      m_nTop = m_nSelection - m_nSelection % kRowsPerPage;
      ShowParentButton(!AtRoot());
      if (m_nTop != oldTop) m_nPendingSlide = SLIDE_NEXT_PAGE;
      break;
    }
    case IDC_BROWSER_UP: {
      int oldTop = m_nTop;
      m_nSelection = m_nSelection - 1 < 0 ? count - 1 : m_nSelection - 1;
      if (m_nSelection == -1) {
        ShowParentButton(false);
        m_nTop = 0;
      } else {
        m_nTop = m_nSelection - m_nSelection % kRowsPerPage;
        ShowParentButton(!AtRoot());
      }
      if (m_nTop != oldTop) m_nPendingSlide = SLIDE_PREV_PAGE;
      break;
    }
    case IDC_BROWSER_CLOSE:
      PostMessage(GetParentHwnd(), WM_BROWSER_CLOSED, 0, 0);
      DestroyWindow(GetHwnd());
      return;
    case IDC_BROWSER_PARENT: {
      // A copy is needed because ChangeFolder overwrites m_CurrentFolder; it is then used to
      // select the folder just left in its parent's list.
      std::wstring previous = m_CurrentFolder;
      std::wstring parent = GetPathDirOnly(previous.c_str());
      ChangeFolder(parent.empty() ? m_RootMarker : parent);
      m_nPendingSlide = SLIDE_PARENT;
      int found = FindEntry(m_Entries, previous.c_str());
      m_nSelection = found < 0 ? 0 : found;
      m_nTop = m_nSelection / kRowsPerPage * kRowsPerPage;
      break;
    }
    default:
      return;
  }
  InvalidateAll();
}

// Draws straight to the window without a paint message. Entries on other pages are skipped, and
// the index is turned into a row on the page.
void TFileBrowserWnd::RedrawRow(int entryIndex) {
  if (!OnPage(entryIndex)) return;
  HDC dc = GetDC(GetHwnd());
  if (!dc) return;
  DrawBrowserList(dc, ListView(), entryIndex - m_nTop);
  ReleaseDC(GetHwnd(), dc);
}

void TFileBrowserWnd::OnLButtonDown(int x, int y) {
  if (m_bNotPainted) return;
  int i = 0;
  // Only the first four buttons in the list are offered the press, and the first to take it ends
  // the handling.
  for (void* pos = m_Buttons.GetHeadPosition(); pos && i < 4; ++i)
    if (m_Buttons.GetNext(pos)->OnLButtonDown(x, y)) return;

  bool retap = false;
  if (Inside(kTitleRect, x, y)) {
    TImageButton* parent = GetButton(IDC_BROWSER_PARENT);
    if (parent && parent->IsShown() && parent->GetState() != BUTTON_INACTIVE) {
      SetCapture(GetHwnd());
      parent->SetState(BUTTON_PRESSED, 0);
      parent->Draw(nullptr);
    }
  } else if (Inside(kListRect, x, y)) {
    // With m_nTop at 6, a press in the third visible row gives 6 + 2 = 8. Rows past the last entry
    // leave the selection alone.
    int row = m_nTop + (y - kListRect.top) / kRowHeight;
    if (row < m_Entries.GetCount()) {
      int old = m_nSelection;
      m_nSelection = row;
      retap = row == old;
      if (old == -1)
        ShowParentButton(true);
      else
        RedrawRow(old);
      if (!retap && m_RowMarquee.IsRunning()) m_RowMarquee.Stop(GetHwnd());
      SetCapture(GetHwnd());
    }
  }
  TBrowserEntry* e = EntryAt(m_Entries, m_nSelection);
  if (!e) return;
  DWORD now = GetTickCount();
  if (retap) {
    // Entering a folder selects its first row, so a quick further tap there would count as a
    // re-tap and open the next level. The guard stops that: 300 ms is ignored, 301 ms opens.
    if (RetapOpens(m_nSelection == m_nTop, m_bTapped, m_dwLastTap, now)) {
      if (e->nKind == ENTRY_FILE) {
        int index = BuildResultList();
        if (index >= 0) {
          ReleaseCapture();
          Choose(index);
          return;
        }
      } else {
        ChangeFolder(e->pszPath);
        m_nPendingSlide = SLIDE_ENTERED;
        InvalidateAll();
      }
    }
  } else {
    RedrawRow(m_nSelection);
  }
  m_dwLastTap = now;
  m_bTapped = true;
}

void TFileBrowserWnd::OnLButtonUp(int x, int y) {
  if (m_bNotPainted) return;
  ReleaseCapture();
  for (void* pos = m_Buttons.GetHeadPosition(); pos;)
    if (m_Buttons.GetNext(pos)->OnLButtonUp()) return;
  if (Inside(kTitleRect, x, y) && m_nSelection == -1) OnBrowserCommand(IDC_BROWSER_PARENT);
}

void TFileBrowserWnd::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(GetHwnd(), &ps);
  RECT u = ps.rcPaint;
  int w = u.right - u.left, h = u.bottom - u.top;
  HDC mem = w > 0 && h > 0 ? CreateCompatibleDC(dc) : nullptr;
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, w, h) : nullptr;
  if (!bitmap) {
    if (mem) DeleteDC(mem);
    EndPaint(GetHwnd(), &ps);
    m_bNotPainted = 0;
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  // The bitmap is only as large as the update area, so the origin is shifted to let drawing use
  // window coordinates. For an area starting at (170, 18), that window pixel lands on bitmap pixel
  // (0, 0).
  SetViewportOrgEx(mem, -u.left, -u.top, nullptr);
  SetBkMode(mem, TRANSPARENT);

  m_Skin.background.Draw(mem, 0, 0);
  if (AtRoot()) m_Skin.parentDisabled.Draw(mem, kParentRect.left, kParentRect.top);
  for (void* pos = m_Buttons.GetHeadPosition(); pos;) m_Buttons.GetNext(pos)->Draw(mem);

  HGDIOBJ oldFont = SelectObject(mem, m_Skin.hTitleFont);
  COLORREF oldColour = SetTextColor(mem, RGB(0, 0, 0));
  wchar_t page[32];
  std::swprintf(page, 32, L"%d / %d", GetPageNumber(), GetPageCount());
  RECT pageRect = kTitleRect;
  pageRect.right -= 20;
  DrawText(mem, page, -1, &pageRect, DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  m_TitleMarquee.Draw(GetHwnd(), mem, kFolderTextRect, m_CurrentFolder, [](HDC d, const std::wstring& t, RECT rc) {
    DrawText(d, t.c_str(), static_cast<int>(t.size()), &rc, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  });
  SetTextColor(mem, oldColour);
  SelectObject(mem, oldFont);

  DrawBrowserList(mem, ListView());

  if (m_nPendingSlide != SLIDE_NONE) {
    int code = m_nPendingSlide;
    // Cleared before the transition so that a slide runs once. The code is cast directly to
    // SlideDirection, so the two sets of values must stay in step.
    m_nPendingSlide = SLIDE_NONE;
    m_nLastSlide = code;
    unsigned int steps = code == SLIDE_PREV_PAGE || code == SLIDE_NEXT_PAGE ? 4 : 6;
    SlideTransition(dc, kListRect, mem, steps, static_cast<SlideDirection>(code));
  }
  BitBlt(dc, u.left, u.top, w, h, mem, u.left, u.top, SRCCOPY);
  SetViewportOrgEx(mem, 0, 0, nullptr);
  // The bitmap must be deselected before it can be deleted.
  SelectObject(mem, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
  EndPaint(GetHwnd(), &ps);
  m_bNotPainted = 0;
}
