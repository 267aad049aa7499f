/*
 * Prepares the browser's pictures and fonts once, then paints the list from them. LoadBrowserSkin
 * has to come first: it stacks the background from three layers and composes the icons over the
 * background or the selection bar, so that plain copies blend in when rows are drawn.
 * CreateBrowserButtons needs that finished background too. DrawBrowserList then paints one row or
 * the whole page off-screen, calling DrawRow for each entry shown, and copies the result to the
 * target. The bitmaps and fonts live in TBrowserSkin until FreeBitmaps and FreeFonts release them.
 */
#include "browser_skin.h"

#include "common.h"

namespace {

const wchar_t* const kFontFace = L"-윤고딕130";
const wchar_t* const kNoFilesText = L"지원가능 파일이 없습니다.";

// Where the first two rows put their icons, in the background, and where the
// selected row puts it, in the selection bar.
constexpr RECT kEvenIconRect{110, 88, 161, 139};
// These places follow from the list layout: the list starts at (90, 82) and DrawRow puts an icon
// 20 right and 6 down, so row 0 has it at (110, 88) and row 1, 64 lower, at (110, 152). Change
// them together with kListRect, kRowHeight or the offsets in DrawRow.
constexpr RECT kOddIconRect{110, 152, 161, 203};
// Measured from the corner of the bar picture, not of the window.
constexpr RECT kBarIconRect{20, 6, 71, 57};

// r is the part of over that lies behind the picture; the picture itself sits at the top-left
// corner of that part.
void Composite(TSkinBitmap* out, const std::wstring& path, HBITMAP over, const RECT& r) {
  out->LoadComposited(path.c_str(), 0, 0, over, r.left, r.top, r.right, r.bottom);
}

// Icons of one kind: even and odd rows over the background, selected over the bar.
void LoadIcons(TSkinBitmap icons[3], const std::wstring& picture, const std::wstring& selected,
               const TBrowserSkin& skin) {
  // The background and the selection bar must already be loaded, since the icons are composed over
  // them here.
  Composite(&icons[0], picture, skin.background.GetBitmap(), kEvenIconRect);
  Composite(&icons[1], picture, skin.background.GetBitmap(), kOddIconRect);
  Composite(&icons[2], selected, skin.selectionBar.GetBitmap(), kBarIconRect);
}

// Takes the address so that the handle becomes null, which makes a repeated call harmless.
void DeleteFont(HFONT* f) {
  if (*f) DeleteObject(*f);
  *f = nullptr;
}

// rc is the button's area in the window, and x and y place the picture inside it. A 28 x 24
// picture in a 64 x 100 area is centred at (18, 38).
struct ButtonSpec {
  int id;
  const wchar_t* normal;
  const wchar_t* pressed;
  RECT rc;
  int x, y;
};

const ButtonSpec kButtons[] = {
    {IDC_BROWSER_OPEN, L"\\Images\\Open\\다음.png", L"\\Images\\Open\\다음-p.png", {16, 364, 80, 464}, 18, 38},
    {IDC_BROWSER_DOWN, L"\\Images\\Open\\아래로.png", L"\\Images\\Open\\아래로-p.png", {16, 246, 80, 346}, 18, 38},
    {IDC_BROWSER_UP, L"\\Images\\Open\\위로.png", L"\\Images\\Open\\위로-p.png", {16, 128, 80, 228}, 18, 38},
    {IDC_BROWSER_CLOSE, L"\\Images\\Common\\x-n.png", L"\\Images\\Common\\x-p.png", {16, 10, 80, 110}, 18, 38},
    {IDC_BROWSER_PARENT, L"\\Images\\Open\\전단계-n.png", L"\\Images\\Open\\전단계-p.png", kParentRect, 0, 0},
};

}  // namespace

void TBrowserSkin::FreeBitmaps() {
  background.Free();
  selectionBar.Free();
  parentDisabled.Free();
  for (int i = 0; i < 3; ++i) {
    fileIcon[i].Free();
    folderIcon[i].Free();
  }
}

void TBrowserSkin::FreeFonts() {
  DeleteFont(&hTitleFont);
  DeleteFont(&hRowFont);
  DeleteFont(&hSelectedFont);
}

HFONT CreateBrowserFont(HWND window, const wchar_t* face, int points, int bold) {
  LOGFONT lf{};
  GetObject(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  HDC dc = GetDC(window);
  // Without a device context the usual 96 pixels per inch are assumed.
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(window, dc);
  // A negative height asks for character height without internal leading. At 96 pixels per inch,
  // 16 points give 1536 / -72, which truncates to -21.
  lf.lfHeight = points * dpi / -72;
  lf.lfWeight = bold ? 700 : 400;
  wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  // wcsncpy adds no terminator when the face name fills the space it is given.
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return CreateFontIndirect(&lf);
}

void LoadBrowserSkin(HWND window, const std::wstring& skinFolder, int type, TBrowserSkin* skin) {
  auto path = [&skinFolder](const wchar_t* p) { return skinFolder + p; };
  // These hold the two lower layers while the background is built. They start as null, so a load
  // that makes no bitmap leaves nothing to delete.
  HBITMAP first = nullptr, second = nullptr;
  unsigned int box[2] = {800, 480};
  LoadImageFitted(path(L"\\Images\\Common\\bk.png").c_str(), box, &first);
  LoadImageComposited(path(L"\\Images\\Open\\list-bk.png").c_str(), 89, 14, first, 0, 0, 800, 480, &second);
  skin->background.LoadComposited(path(L"\\Images\\Open\\menubar.png").c_str(), 14, 14, second, 0, 0, 800, 480);
  if (first) DeleteObject(first);
  if (second) DeleteObject(second);

  // Loaded before the icons, because the selected icon of each kind is composed over this bar.
  skin->selectionBar.LoadFitted(path(L"\\Images\\Open\\실행.png").c_str());
  Composite(&skin->parentDisabled, path(L"\\Images\\Open\\전단계-d.png"), skin->background.GetBitmap(), kParentRect);
  // Type 0 has its own file icon; every other type shares the second pair.
  if (type == 0)
    LoadIcons(skin->fileIcon, path(L"\\Images\\Open\\음표아이콘.png"), path(L"\\Images\\Open\\음표아이콘-p.png"),
              *skin);
  else
    LoadIcons(skin->fileIcon, path(L"\\Images\\Open\\비디오파일-1.png"), path(L"\\Images\\Open\\비디오파일-1p.png"),
              *skin);
  LoadIcons(skin->folderIcon, path(L"\\Images\\Open\\폴더파일-n.png"), path(L"\\Images\\Open\\폴더파일-p.png"), *skin);

  // Earlier fonts are released before their handles are overwritten, so loading the skin again
  // does not leak them.
  skin->FreeFonts();
  skin->hTitleFont = CreateBrowserFont(window, kFontFace, 16, 1);
  skin->hRowFont = CreateBrowserFont(window, kFontFace, 14, 0);
  skin->hSelectedFont = CreateBrowserFont(window, kFontFace, 14, 1);
}

void CreateBrowserButtons(HWND window, const std::wstring& skinFolder, HBITMAP background,
                          TList<TImageButton*>* buttons) {
  for (const ButtonSpec& b : kButtons) {
    // These strings last for one pass of the loop, and the pointers in paths are good only that
    // long.
    std::wstring normal = skinFolder + b.normal, pressed = skinFolder + b.pressed;
    const wchar_t* paths[4] = {normal.c_str(), pressed.c_str(), L"", L""};
    auto* button = new TImageButton();
    button->Init(b.id, b.rc, window, paths, background, b.x, b.y);
    buttons->AddTail(button);
  }
}

std::wstring EndEllipsisText(HDC hdc, const std::wstring& text, int width) {
  int n = static_cast<int>(text.size());
  if (TextWidth(hdc, text.c_str(), n) <= width) return text;
  int fit = 0;
  SIZE size{0, 0};
  // fit receives the number of leading characters that fit in width. With fit = 10, the result is
  // seven characters and three dots.
  GetTextExtentExPoint(hdc, text.c_str(), n, width, &fit, nullptr, &size);
  // The longest fitting prefix with its last three characters made dots;
  // fewer than four fitting characters show only as many dots.
  if (fit < 4) return std::wstring(static_cast<size_t>(fit > 0 ? fit : 0), L'.');
  return text.substr(0, static_cast<size_t>(fit - 3)) + L"...";
}

void DrawEndEllipsis(HDC hdc, const std::wstring& text, RECT rc) {
  std::wstring shown = EndEllipsisText(hdc, text, rc.right - rc.left);
  // DT_NOPREFIX shows an ampersand in a file name as it is instead of underlining the next letter.
  DrawText(hdc, shown.c_str(), static_cast<int>(shown.size()), &rc, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// Row 2 runs from 82 + 128 = 210 to 274, and row 5 ends at 466, the bottom of kListRect.
RECT BrowserRowRect(int i) {
  return RECT{kListRect.left, kListRect.top + kRowHeight * i, kListRect.right, kListRect.top + kRowHeight * (i + 1)};
}

namespace {

void DrawRow(HDC hdc, const TBrowserListView& v, int i, const TBrowserEntry& entry, bool selected) {
  const TBrowserSkin& skin = *v.skin;
  RECT r = BrowserRowRect(i);
  const TSkinBitmap* icons = entry.nKind == ENTRY_FOLDER ? skin.folderIcon : skin.fileIcon;
  // The name starts 80 pixels in, clear of the icon, and stops 20 short of the right edge, which
  // leaves 594 pixels.
  RECT box{r.left + 80, r.top, r.right - 20, r.bottom};
  std::wstring name = GetFileNameOnly(entry.pszPath);
  COLORREF oldColour;
  if (selected) {
    skin.selectionBar.Draw(hdc, r.left, r.top);
    icons[2].DrawKeyed(hdc, r.left + 20, r.top + 6, kIconKey);
    oldColour = SetTextColor(hdc, RGB(255, 255, 255));
    HGDIOBJ oldFont = SelectObject(hdc, skin.hSelectedFont);
    v.rowMarquee->Draw(v.owner, hdc, box, name, DrawEndEllipsis);
    SelectObject(hdc, oldFont);
  } else {
    // i is the position on the page, not the entry's index, so the icon variant matches the
    // background at that row.
    icons[i % 2].Draw(hdc, r.left + 20, r.top + 6);
    oldColour = SetTextColor(hdc, RGB(0, 0, 0));
    HGDIOBJ oldFont = SelectObject(hdc, skin.hRowFont);
    DrawEndEllipsis(hdc, name, box);
    SelectObject(hdc, oldFont);
  }
  SetTextColor(hdc, oldColour);
}

}  // namespace

void DrawBrowserList(HDC target, const TBrowserListView& v, int onlyRow) {
  RECT area = onlyRow >= 0 ? BrowserRowRect(onlyRow) : kListRect;
  int w = area.right - area.left, h = area.bottom - area.top;
  HDC mem = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  if (!mem || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    if (mem) DeleteDC(mem);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
  // Shifts the origin so that drawing in window coordinates lands in a bitmap no larger than the
  // area. For row 2, the point (90, 210) maps to (0, 0).
  SetViewportOrgEx(mem, -area.left, -area.top, nullptr);
  v.skin->background.Draw(mem, 0, 0);
  SetBkMode(mem, TRANSPARENT);
  int count = v.entries->GetCount();
  // Also true for an empty list with top 0. A single-row redraw skips this text and leaves bare
  // background.
  if (onlyRow < 0 && v.top >= count) {
    HGDIOBJ oldFont = SelectObject(mem, v.skin->hRowFont);
    COLORREF old = SetTextColor(mem, RGB(0, 0, 0));
    RECT rc{170, 82, 784, 146};
    DrawText(mem, kNoFilesText, -1, &rc, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SetTextColor(mem, old);
    SelectObject(mem, oldFont);
  } else {
    void* pos = v.entries->GetHeadPosition();
    for (int i = 0; i < v.top && pos; ++i) v.entries->GetNext(pos);
    for (int i = 0; i < kRowsPerPage && pos; ++i) {
      TBrowserEntry* e = v.entries->GetNext(pos);
      // The loop steps through the entries before onlyRow as well, to keep pos in line with i. The
      // selection counts from the start of the list, hence v.top + i.
      if (onlyRow < 0 || onlyRow == i) DrawRow(mem, v, i, *e, v.top + i == v.selection);
    }
  }
  // BitBlt reads its source in logical coordinates, so the shift is undone before copying from (0,
  // 0).
  SetViewportOrgEx(mem, 0, 0, nullptr);
  BitBlt(target, area.left, area.top, w, h, mem, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted properly while it is selected into a device context.
  SelectObject(mem, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(mem);
}
