// The drop-down list combo box: a field showing the selected item and an
// arrow; a tap opens the list as a topmost window under the field (above it
// when the screen ends), as tall as the control's height asks for and the
// screen allows, with a scroll bar when it holds more items than it shows;
// a tap on an item selects it and sends CBN_SELCHANGE, a tap on the scroll
// bar scrolls, a tap elsewhere closes the list. Up and down keys step the
// selection.
#include <algorithm>
#include <string>
#include <vector>

#include "cl_controls.h"
#include "cl_internal.h"

namespace {

#define CL_COMBO_LIST_CLASS L"ClComboList"

// One entry of the list; data is 0 until CB_SETITEMDATA sets it.
struct Item {
  std::wstring text;
  DWORD_PTR data;
};

// One per combo window, in its GWL_USERDATA. sel is either CB_ERR or a valid index into items, and
// inserting or deleting an item has to keep it so.
struct ComboState {
  std::vector<Item> items;
  int sel = CB_ERR;
  // Null while closed. It also decides whether a tap opens or closes and whether the arrow is
  // drawn pushed.
  HWND list = nullptr;  // the open list
  int listH = 0;        // the list's height the control was made with (0: none)
};

// Belongs to the list window, which takes it over in WM_CREATE and gives it up in WM_NCDESTROY. It
// holds no items: they are looked up through combo each time, so the list shows the combo's
// current content.
struct ListState {
  HWND combo;
  int first = 0;         // first item shown
  int count = 0;         // items shown
  bool pressed = false;  // a touch went down since the list opened
  bool onBar = false;    // that touch went down on the scroll bar
};

constexpr int kFieldH = 22;
constexpr int kItemH = 22;

ComboState* state(HWND h) { return reinterpret_cast<ComboState*>(GetWindowLongPtr(h, GWL_USERDATA)); }

void close_list(HWND combo, int pick);

// index must be CB_ERR or a valid item. Choosing the item already selected does nothing, so it
// sends no CBN_SELCHANGE either. The notification comes last, when selection and text already
// agree.
void select(HWND h, ComboState& st, int index, bool notify) {
  if (index == st.sel) return;
  st.sel = index;
  std::wstring text = index >= 0 ? st.items[static_cast<size_t>(index)].text : L"";
  // Stores the text directly with the default procedure, so that WM_GETTEXT on the combo returns
  // the selected item's text.
  DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(h, nullptr, TRUE);
  if (notify) cl::notify_parent(h, CBN_SELCHANGE);
}

void open_list(HWND h, ComboState& st) {
  if (st.list || st.items.empty()) return;
  RECT r;
  GetWindowRect(h, &r);
  int screenH = GetSystemMetrics(SM_CYSCREEN);
  int below = screenH - r.bottom, above = r.top;
  // Opens downwards if up to four items fit there or there is at least as much room as above. On a
  // screen 240 high with the field from 178 to 200 and 20 items, 40 pixels below are fewer than
  // 88, so the list opens upwards: room 176, 8 rows, height 178, top at 0.
  bool down = below >= kItemH * std::min<int>(static_cast<int>(st.items.size()), 4) || below >= above;
  int room = (down ? below : above) - 2;
  // The 2 pixels are the frame's top and bottom lines. A list height of 100 leaves 98, which is 4
  // rows.
  if (st.listH > 0) room = std::min(room, st.listH - 2);
  // Shows at least one row even where there is no room. The early return for an empty list keeps
  // the upper bound from falling below the lower one.
  int count = std::clamp(room / kItemH, 1, static_cast<int>(st.items.size()));
  int height = count * kItemH + 2;
  int y = down ? r.bottom : r.top - height;
  auto* ls = new ListState{h, 0, count};
  // Scrolls so that the selected item is the last row: with item 9 selected and 4 rows, the list
  // starts at item 6.
  if (st.sel >= count) ls->first = st.sel - count + 1;
  HWND top = h;
  while (GetParent(top) && (GetWindowLong(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
  cl::notify_parent(h, CBN_DROPDOWN);
  // ls travels as the creation parameter, which ListProc stores in WM_CREATE. WS_EX_NOACTIVATE
  // keeps the list from being activated by a tap.
  st.list = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, CL_COMBO_LIST_CLASS, L"", WS_POPUP | WS_VISIBLE, r.left, y,
                           r.right - r.left, height, top, nullptr, nullptr, ls);
  if (!st.list) {
    delete ls;
    return;
  }
  // With the capture, taps outside the list reach it too; that is how a tap elsewhere closes it.
  SetCapture(st.list);
}

void paint_field(HWND h) {
  cl::ControlPaint cp(h);
  HDC dc = cp.dc;
  const RECT& rc = cp.rc;
  ComboState* st = state(h);
  if (dc && st) {
    bool enabled = IsWindowEnabled(h);
    cl::fill(dc, rc, enabled ? RGB(0xFF, 0xFF, 0xFF) : cl::face_colour());
    cl::sunken(dc, rc);
    RECT arrow{rc.right - cl::kScrollW - 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
    cl::bevel(dc, arrow, st->list != nullptr);
    int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2;
    // Four rows 7, 5, 3 and 1 pixels wide make the downward arrow.
    for (int i = 0; i < 4; ++i) cl::fill(dc, RECT{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i}, RGB(0, 0, 0));
    if (st->sel >= 0) {
      bool focused = GetFocus() == h;
      RECT tr{rc.left + 3, rc.top + 3, arrow.left - 1, rc.bottom - 3};
      if (focused) {
        cl::fill(dc, tr, RGB(0x00, 0x00, 0x80));
        SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
      }
      tr.left += 2;
      DrawText(dc, st->items[static_cast<size_t>(st->sel)].text.c_str(), -1, &tr,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
}

// The open list's scroll bar, when it holds more items than it shows.
bool list_bar(HWND h, const ListState& ls, cl::ScrollBar* bar) {
  // Leaves bar untouched and returns false when everything fits. Painting and hit testing both use
  // this function, so the bar is tapped where it is drawn.
  ComboState* st = state(ls.combo);
  int total = st ? static_cast<int>(st->items.size()) : 0;
  if (total <= ls.count) return false;
  RECT rc;
  GetClientRect(h, &rc);
  *bar = cl::ScrollBar{RECT{rc.right - 1 - cl::kScrollW, rc.top + 1, rc.right - 1, rc.bottom - 1}, ls.first, ls.count,
                       total};
  return true;
}

void paint_list(HWND h, ListState& ls) {
  cl::ControlPaint cp(h);
  HDC dc = cp.dc;
  const RECT& rc = cp.rc;
  ComboState* st = state(ls.combo);
  if (dc && st) {
    cl::fill(dc, rc, RGB(0xFF, 0xFF, 0xFF));
    cl::frame(dc, rc, RGB(0, 0, 0));
    cl::ScrollBar bar{};
    bool scrolls = list_bar(h, ls, &bar);
    if (scrolls) cl::paint_scroll_bar(dc, bar);
    // Rows end at the scroll bar, or inside the frame line when there is none.
    int right = scrolls ? bar.bar.left : rc.right - 1;
    for (int i = 0; i < ls.count; ++i) {
      int index = ls.first + i;
      // Items can be deleted while the list is open, leaving fewer than the rows it was made for.
      if (index >= static_cast<int>(st->items.size())) break;
      // Rows begin one pixel down, below the frame line: row 2 covers y from 45 up to but not
      // including 67.
      RECT ir{1, 1 + i * kItemH, right, 1 + (i + 1) * kItemH};
      SetTextColor(dc, RGB(0, 0, 0));
      if (index == st->sel) {
        cl::fill(dc, ir, RGB(0x00, 0x00, 0x80));
        SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
      }
      ir.left += 4;
      DrawText(dc, st->items[static_cast<size_t>(index)].text.c_str(), -1, &ir,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
}

// Closes the open list; pick >= 0 selects that item (and notifies).
void close_list(HWND combo, int pick) {
  ComboState* st = state(combo);
  if (!st || !st->list) return;
  HWND list = st->list;
  // Cleared before the capture is released and the window destroyed, so a nested call made by
  // their messages returns at once.
  st->list = nullptr;
  if (GetCapture() == list) ReleaseCapture();
  DestroyWindow(list);
  InvalidateRect(combo, nullptr, TRUE);
  cl::notify_parent(combo, CBN_CLOSEUP);
  // The CBN_CLOSEUP handler may have destroyed the combo, and its state goes with the window;
  // hence the check before st is used again.
  if (pick >= 0 && IsWindow(combo)) select(combo, *st, pick, true);
}

LRESULT CALLBACK ListProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* ls = reinterpret_cast<ListState*>(GetWindowLongPtr(h, GWL_USERDATA));
  switch (msg) {
    case WM_CREATE:
      SetWindowLongPtr(h, GWL_USERDATA,
                       reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
      return 0;
    case WM_NCDESTROY:
      cl::drop_state(h, ls);
      return 0;
    case WM_PAINT:
      if (ls) paint_list(h, *ls);
      return 0;
    case WM_LBUTTONDOWN: {
      if (!ls) return 0;
      // Lets the matching release count. The touch that opened the list went down on the combo, so
      // its release finds this still false.
      ls->pressed = true;
      cl::ScrollBar bar{};
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      ls->onBar =
          list_bar(h, *ls, &bar) && x >= bar.bar.left && x < bar.bar.right && y >= bar.bar.top && y < bar.bar.bottom;
      if (ls->onBar) {
        int first = cl::scroll_tap(bar, y);
        if (first != ls->first) {
          ls->first = first;
          InvalidateRect(h, nullptr, TRUE);
        }
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      // The release of the touch that opened the list keeps it open, as does
      // the release of a touch on its scroll bar.
      if (!ls || !ls->pressed) return 0;
      if (ls->onBar) {
        ls->onBar = false;
        return 0;
      }
      RECT rc;
      GetClientRect(h, &rc);
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      int pick = -1;
      // Turns the height into an item, leaving out the frame lines: y = 50 is row (50 - 1) / 22 =
      // 2, so first + 2. Outside the list pick stays -1, which closes without selecting.
      if (x >= rc.left && x < rc.right && y >= 1 && y < rc.bottom - 1) pick = ls->first + (y - 1) / kItemH;
      ComboState* st = state(ls->combo);
      if (st && pick >= static_cast<int>(st->items.size())) pick = -1;
      // ls is given up along with the window during this call, so nothing after it may use ls.
      close_list(ls->combo, pick);  // destroys this window
      return 0;
    }
    case WM_CAPTURECHANGED:
      return 0;
    default:
      return DefWindowProc(h, msg, wParam, lParam);
  }
}

LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  ComboState* st = state(h);
  // Messages that arrive before WM_CREATE or after the state is gone get the default handling, so
  // the cases below can rely on st.
  if (!st && msg != WM_CREATE) return DefWindowProc(h, msg, wParam, lParam);
  // The count before the message is handled; the cases that add or remove an item do not update
  // it.
  int n = st ? static_cast<int>(st->items.size()) : 0;
  // Hiding the combo must also take down its list, which is a separate top-level window. This is
  // done before the shared handler can answer the message.
  if (msg == WM_SHOWWINDOW && !wParam) close_list(h, -1);
  LRESULT common;
  if (cl::control_common(h, msg, wParam, &common)) return common;
  switch (msg) {
    case WM_CREATE: {
      SetWindowLongPtr(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(new ComboState));
      // The height given is that of the field with its list; the field
      // keeps its own.
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      // A height of 122 leaves 100 for the list; 22 or less sets no limit of its own.
      if (cs->cy > kFieldH) state(h)->listH = cs->cy - kFieldH;
      // Comes after the state is stored, because resizing sends messages back to this procedure.
      if (cs->cy != kFieldH) MoveWindow(h, cs->x, cs->y, cs->cx, kFieldH, FALSE);
      return 0;
    }
    case WM_DESTROY:
      // Done in WM_DESTROY, while the combo's state still exists; it is given up only in
      // WM_NCDESTROY.
      close_list(h, -1);
      return 0;
    case WM_NCDESTROY:
      cl::drop_state(h, st);
      return 0;
    case WM_PAINT:
      paint_field(h);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(h, nullptr, TRUE);
      if (msg == WM_SETFOCUS) cl::notify_parent(h, CBN_SETFOCUS);
      if (msg == WM_KILLFOCUS) cl::notify_parent(h, CBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
      if (GetFocus() != h) SetFocus(h);
      if (st->list)
        close_list(h, -1);
      else
        open_list(h, *st);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_UP && st->sel > 0) select(h, *st, st->sel - 1, true);
      // With nothing selected sel is -1, so the down key selects item 0. Both keys stop at the
      // ends of the list.
      if (wParam == VK_DOWN && st->sel + 1 < n) select(h, *st, st->sel + 1, true);
      if (wParam == VK_F4) open_list(h, *st);
      return 0;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return DefWindowProc(h, msg, wParam, lParam);
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      int at = msg == CB_ADDSTRING ? n : static_cast<int>(wParam);
      // A negative position means the end, as with CB_ADDSTRING; a position past the end is
      // refused.
      if (at < 0) at = n;
      if (at > n) return CB_ERR;
      // Sorting ignores case and puts an equal text after those already there. CB_INSERTSTRING
      // keeps the position asked for, even in a sorted combo.
      if (msg == CB_ADDSTRING && (GetWindowLong(h, GWL_STYLE) & CBS_SORT)) {
        at = 0;
        while (at < n && _wcsicmp(st->items[static_cast<size_t>(at)].text.c_str(), text ? text : L"") <= 0) ++at;
      }
      st->items.insert(st->items.begin() + at, Item{text ? text : L"", 0});
      // Keeps the same item selected: with item 2 selected, an insertion at 1 makes it item 3.
      if (st->sel >= at) ++st->sel;
      return at;
    }
    case CB_DELETESTRING: {
      int at = static_cast<int>(wParam);
      if (at < 0 || at >= n) return CB_ERR;
      st->items.erase(st->items.begin() + at);
      // Deleting the selected item clears the selection and the field's text. Deleting an earlier
      // one only shifts the index, as the selected text stays the same.
      if (st->sel == at)
        select(h, *st, CB_ERR, false);
      else if (st->sel > at)
        --st->sel;
      return n - 1;
    }
    case CB_RESETCONTENT:
      // The list goes first, since it draws from the items about to be cleared.
      close_list(h, -1);
      st->items.clear();
      select(h, *st, CB_ERR, false);
      return 0;
    case CB_GETCOUNT:
      return n;
    case CB_GETCURSEL:
      return st->sel;
    case CB_SETCURSEL: {
      int at = static_cast<int>(wParam);
      if (at < 0 || at >= n) {
        // Any index out of range, such as -1, clears the selection and still returns CB_ERR.
        select(h, *st, CB_ERR, false);
        return CB_ERR;
      }
      // A selection made by message sends no CBN_SELCHANGE; only keys and taps do.
      select(h, *st, at, false);
      return at;
    }
    case CB_GETLBTEXTLEN: {
      int at = static_cast<int>(wParam);
      return at >= 0 && at < n ? static_cast<LRESULT>(st->items[static_cast<size_t>(at)].text.size()) : CB_ERR;
    }
    case CB_GETLBTEXT: {
      int at = static_cast<int>(wParam);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (at < 0 || at >= n || !buf) return CB_ERR;
      const std::wstring& t = st->items[static_cast<size_t>(at)].text;
      // The terminating null is copied too, so the buffer needs room for one character more than
      // CB_GETLBTEXTLEN reports.
      std::wmemcpy(buf, t.c_str(), t.size() + 1);
      return static_cast<LRESULT>(t.size());
    }
    case CB_FINDSTRINGEXACT: {
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      int start = static_cast<int>(wParam);
      for (int i = 0; i < n; ++i) {
        // The search begins after start and wraps round: with 5 items and start = 3 it tries 4, 0,
        // 1, 2 and 3 last. A negative start searches from item 0.
        int at = (start + 1 + i) % n;
        if (start < 0) at = i;
        if (!_wcsicmp(st->items[static_cast<size_t>(at)].text.c_str(), text ? text : L"")) return at;
      }
      return CB_ERR;
    }
    case CB_GETITEMDATA: {
      int at = static_cast<int>(wParam);
      return at >= 0 && at < n ? static_cast<LRESULT>(st->items[static_cast<size_t>(at)].data) : CB_ERR;
    }
    case CB_SETITEMDATA: {
      int at = static_cast<int>(wParam);
      if (at < 0 || at >= n) return CB_ERR;
      st->items[static_cast<size_t>(at)].data = static_cast<DWORD_PTR>(lParam);
      return TRUE;
    }
    case CB_SHOWDROPDOWN:
      if (wParam)
        open_list(h, *st);
      else
        close_list(h, -1);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return st->list != nullptr;
    default:
      return DefWindowProc(h, msg, wParam, lParam);
  }
}

}  // namespace

namespace cl {

void register_combobox_class() {
  // Both classes are needed: open_list creates its window by the list class's name.
  register_class(WC_COMBOBOX, ComboProc);
  register_class(CL_COMBO_LIST_CLASS, ListProc);
}

}  // namespace cl

BOOL CComboBox::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return cl::create_control(*this, WC_COMBOBOX, L"", style, r, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const {
  int n = GetLBTextLen(index);
  // A bad index gives a negative length, which leaves the caller with an empty string rather than
  // old text.
  if (n < 0) {
    text.Empty();
    return;
  }
  // One character more than the text, for the null that CB_GETLBTEXT also writes.
  LPWSTR p = text.GetBuffer(n + 1);
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(p));
  text.ReleaseBuffer(n);
}
