// The edit control: single-line (scrolled sideways to the caret) and
// multi-line (wrapped at words, scrolled by lines, with an optional vertical
// scroll bar); read-only; a selection that typing or EM_REPLACESEL replaces.
// Typed characters arrive as WM_CHAR (back-space included), caret keys as
// WM_KEYDOWN; a tap places the caret and takes the focus. Text changes send
// EN_CHANGE to the parent.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "cl_controls.h"
#include "cl_internal.h"

namespace {

constexpr int kPad = 3;  // text inset from the frame

// Holds positions only, no characters, so an entry is valid just until the text changes and
// layout() rebuilds the list.
struct Line {
  int start;  // index of the first character
  int len;    // characters shown (without the line break)
};

// The whole state of one edit, kept in the window's GWL_USERDATA from WM_CREATE to WM_NCDESTROY.
// Input handlers change text through replace_sel(), which calls changed(), which calls layout() to
// derive lines and lineH again; painting, hit testing and scrolling then read those. Any new code
// that alters text has to go through changed() too, or the line starts will point at the wrong
// characters.
struct EditState {
  std::wstring text;
  // Anchor and caret are indexes into text from 0 to its length, and either may be the larger;
  // sel_range() puts them in order. Equal values mean no selection.
  int anchor = 0;  // the fixed end of the selection
  int caret = 0;   // the moving end, where typing goes
  int firstLine = 0;
  int xOffset = 0;  // single-line: pixels scrolled to the left
  int limit = 0x7FFFFFFE;
  bool modified = false;
  // Not empty once layout() has run: even empty text gives one line of length 0. on_key() and
  // pos_from_point() index it without a check because of this.
  std::vector<Line> lines;
  int lineH = 14;
};

EditState* state(HWND h) { return reinterpret_cast<EditState*>(GetWindowLongPtr(h, GWL_USERDATA)); }
DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)); }
bool multiline(HWND h) { return (style_of(h) & ES_MULTILINE) != 0; }
bool readonly(HWND h) { return (style_of(h) & ES_READONLY) != 0; }

// A DC for measuring with the dialog font.
struct MeasureDC {
  // Needed again in the destructor, since ReleaseDC takes the window as well as the DC.
  HWND h;
  HDC dc;
  explicit MeasureDC(HWND hwnd) : h(hwnd), dc(GetDC(hwnd)) {
    if (dc) SelectObject(dc, cl::dialog_font());
  }
  ~MeasureDC() {
    if (dc) ReleaseDC(h, dc);
  }
  int width(const wchar_t* s, int n) const {
    SIZE sz{0, 0};
    // Without a DC, or for no characters, the width stays 0.
    if (dc && n > 0) GetTextExtentPoint32(dc, s, n, &sz);
    return sz.cx;
  }
  // How many of n characters fit into max pixels.
  int fit(const wchar_t* s, int n, int max) const {
    if (!dc || n <= 0 || max <= 0) return 0;
    int f = 0;
    SIZE sz;
    GetTextExtentExPoint(dc, s, n, max, &f, nullptr, &sz);
    // f is used as an index and a length by layout() and pos_from_point(), so it is held within
    // the n characters given.
    return std::clamp(f, 0, n);
  }
};

RECT text_rect(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  RECT r{rc.left + kPad, rc.top + kPad, rc.right - kPad, rc.bottom - kPad};
  // The same x as the left edge of bar_rect(), so text stops where the scroll bar begins; change
  // both together.
  if (style_of(h) & WS_VSCROLL) r.right = rc.right - cl::kScrollW - 1;
  return r;
}

int visible_lines(HWND h, const EditState& st) {
  // Counts whole lines only: a height of 75 with 14-pixel lines gives 5. At least 1 is returned,
  // so that scroll and page sums work in an edit lower than one line.
  RECT r = text_rect(h);
  return std::max(1, static_cast<int>((r.bottom - r.top) / std::max(1, st.lineH)));
}

// Splits the text into shown lines: at line breaks, and in a multi-line edit
// without ES_AUTOHSCROLL also where a line is wider than the edit.
void layout(HWND h, EditState& st) {
  MeasureDC m(h);
  if (m.dc) {
    TEXTMETRIC tm{};
    GetTextMetrics(m.dc, &tm);
    // Without a usable metric the former height stays, at first the default of 14.
    if (tm.tmHeight > 0) st.lineH = tm.tmHeight;
  }
  st.lines.clear();
  const std::wstring& t = st.text;
  int n = static_cast<int>(t.size());
  if (!multiline(h)) {
    // A single-line edit keeps everything in one line, line breaks included, and relies on xOffset
    // instead of wrapping.
    st.lines.push_back(Line{0, n});
    return;
  }
  bool wrap = !(style_of(h) & ES_AUTOHSCROLL);
  RECT tr = text_rect(h);
  int width = std::max<int>(1, tr.right - tr.left);
  int i = 0;
  for (;;) {
    int end = i;
    while (end < n && t[static_cast<size_t>(end)] != L'\n' && t[static_cast<size_t>(end)] != L'\r') ++end;
    // One paragraph [i, end): wrapped into lines.
    int p = i;
    // A do loop, so that an empty paragraph still adds its line of length 0 and blank lines are
    // shown and can hold the caret.
    do {
      int len = end - p;
      if (wrap && len > 0) {
        int f = m.fit(t.c_str() + p, len, width);
        if (f < len) {
          // Walks back from the last character that fits to just after a space, so the space stays
          // on the upper line. For "hello world" with f = 8, brk drops to 6: the lines are "hello
          // " and "world".
          int brk = f;
          while (brk > 0 && t[static_cast<size_t>(p + brk - 1)] != L' ') --brk;
          // A word wider than the edit has no space to break at and is cut at f. At least one
          // character is taken even if none fits, otherwise p would not advance and the loop would
          // not end.
          len = brk > 0 ? brk : std::max(1, f);
        }
      }
      st.lines.push_back(Line{p, len});
      p += len;
    } while (p < end);
    if (end >= n) break;
    // Steps over the break, with "\r\n" as one. In "ab\r\ncd" the first paragraph ends at 2 and
    // the next starts at 4.
    i = end + (t[static_cast<size_t>(end)] == L'\r' && end + 1 < n && t[static_cast<size_t>(end) + 1] == L'\n' ? 2 : 1);
    // Text that ends in a break gets one more empty line, so the caret has a place after it:
    // "ab\r\n" gives {0, 2} and {4, 0}.
    if (i >= n) {
      st.lines.push_back(Line{n, 0});
      break;
    }
  }
}

// Takes the last line that starts at or before pos. A position inside a line break belongs to the
// line before it, a position at a wrap to the lower line, and one past the end to the last line.
int line_of(const EditState& st, int pos) {
  int found = 0;
  for (int i = 0; i < static_cast<int>(st.lines.size()); ++i)
    if (st.lines[static_cast<size_t>(i)].start <= pos) found = i;
  return found;
}

// The highest firstLine that still fills the edit: 12 lines with 5 visible give 7, and 0 if all
// lines fit.
int max_first_line(HWND h, const EditState& st) {
  return std::max(0, static_cast<int>(st.lines.size()) - visible_lines(h, st));
}

// Moves the view by the least that brings the caret into it. It reads lines, so layout() must have
// run since the last text change.
void scroll_to_caret(HWND h, EditState& st) {
  if (multiline(h)) {
    int line = line_of(st, st.caret);
    int vis = visible_lines(h, st);
    if (line < st.firstLine) st.firstLine = line;
    if (line >= st.firstLine + vis) st.firstLine = line - vis + 1;
    st.firstLine = std::clamp(st.firstLine, 0, max_first_line(h, st));
    return;
  }
  MeasureDC m(h);
  RECT tr = text_rect(h);
  int w = tr.right - tr.left;
  int x = m.width(st.text.c_str(), st.caret);
  // Leaves the caret on the last pixel column. With w = 100 and x = 150 the offset becomes 51, so
  // the caret is drawn at 99.
  if (x - st.xOffset > w - 1) st.xOffset = x - w + 1;
  if (x < st.xOffset) st.xOffset = x;
  if (st.xOffset < 0) st.xOffset = 0;
}

void changed(HWND h, EditState& st, bool notify) {
  // Keeps the window's own copy of the text in step. It calls DefWindowProc directly because a
  // sent WM_SETTEXT would come back to EditProc and reset the caret and the modified flag.
  DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(st.text.c_str()));
  layout(h, st);
  // The new text may have fewer lines than the old scroll position needs.
  st.firstLine = std::clamp(st.firstLine, 0, max_first_line(h, st));
  InvalidateRect(h, nullptr, TRUE);
  if (notify) {
    cl::notify_parent(h, EN_UPDATE);
    cl::notify_parent(h, EN_CHANGE);
  }
}

void sel_range(const EditState& st, int* a, int* b) {
  *a = std::min(st.anchor, st.caret);
  *b = std::max(st.anchor, st.caret);
}

// Replaces the selection with s (cut to the limit); the caret follows it.
void replace_sel(HWND h, EditState& st, std::wstring s) {
  int a, b;
  sel_range(st, &a, &b);
  // The selected characters are about to go, so they count as free room: limit 10, 8 characters
  // and 3 selected leave 5. The result is negative when the limit was set below the present
  // length, hence the max below.
  int room = st.limit - (static_cast<int>(st.text.size()) - (b - a));
  if (room < static_cast<int>(s.size())) {
    s.resize(static_cast<size_t>(std::max(0, room)));
    cl::notify_parent(h, EN_MAXTEXT);
  }
  // Nothing to insert and nothing to remove, as with back-space at the start: the parent gets no
  // change notice and modified stays as it was.
  if (s.empty() && a == b) return;
  st.text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), s);
  st.anchor = st.caret = a + static_cast<int>(s.size());
  st.modified = true;
  // Notices are held back here and sent last, so that the parent's handlers find the text, caret
  // and scroll position already settled.
  changed(h, st, false);
  scroll_to_caret(h, st);
  cl::notify_parent(h, EN_UPDATE);
  cl::notify_parent(h, EN_CHANGE);
}

// The width of characters before the line break ("\r\n" counts as one stop).
int prev_stop(const EditState& st, int pos) {
  if (pos <= 0) return 0;
  if (pos >= 2 && st.text[static_cast<size_t>(pos) - 1] == L'\n' && st.text[static_cast<size_t>(pos) - 2] == L'\r')
    return pos - 2;
  return pos - 1;
}

int next_stop(const EditState& st, int pos) {
  int n = static_cast<int>(st.text.size());
  if (pos >= n) return n;
  if (st.text[static_cast<size_t>(pos)] == L'\r' && pos + 1 < n && st.text[static_cast<size_t>(pos) + 1] == L'\n')
    return pos + 2;
  return pos + 1;
}

void on_char(HWND h, EditState& st, wchar_t ch) {
  if (readonly(h)) return;
  DWORD style = style_of(h);
  if (ch == 8) {
    int a, b;
    sel_range(st, &a, &b);
    // With no selection, back-space first selects the stop before the caret, then shares the
    // deletion path. At position 0 the range stays empty and replace_sel() does nothing.
    if (a == b) st.anchor = prev_stop(st, st.caret);
    replace_sel(h, st, L"");
    return;
  }
  if (ch == L'\r' || ch == L'\n') {
    // Either character is stored as the pair "\r\n", the form that prev_stop() and next_stop()
    // treat as one step.
    if (style & ES_MULTILINE) replace_sel(h, st, L"\r\n");
    return;
  }
  // Drops the other control characters, such as tab and escape, which also arrive as WM_CHAR.
  if (ch < 0x20 || ch == 0x7F) return;
  if ((style & ES_NUMBER) && (ch < L'0' || ch > L'9')) return;
  if (style & ES_UPPERCASE) ch = static_cast<wchar_t>(towupper(ch));
  if (style & ES_LOWERCASE) ch = static_cast<wchar_t>(towlower(ch));
  replace_sel(h, st, std::wstring(1, ch));
}

int pos_from_point(HWND h, EditState& st, int x, int y) {
  RECT tr = text_rect(h);
  // A point above or below the text gives a line out of range; the clamp below turns it into the
  // first or last line.
  int line = multiline(h) ? st.firstLine + (y - tr.top) / std::max(1, st.lineH) : 0;
  line = std::clamp(line, 0, static_cast<int>(st.lines.size()) - 1);
  const Line& l = st.lines[static_cast<size_t>(line)];
  MeasureDC m(h);
  // Single-line text is drawn xOffset pixels further left, so the offset is added to get back to a
  // distance from the line start.
  int rel = x - tr.left + (multiline(h) ? 0 : st.xOffset);
  int f = m.fit(st.text.c_str() + l.start, l.len, rel);
  // The nearer edge of the character under the point.
  if (f < l.len) {
    int w0 = m.width(st.text.c_str() + l.start, f);
    int w1 = m.width(st.text.c_str() + l.start, f + 1);
    // With characters 8 pixels wide, rel = 13 gives f = 1 and edges 8 and 16: 5 is more than 3, so
    // the caret goes to 2. At rel = 11 it stays at 1.
    if (rel - w0 > w1 - rel) ++f;
  }
  return l.start + f;
}

void on_key(HWND h, EditState& st, UINT vk) {
  int n = static_cast<int>(st.text.size());
  int line = line_of(st, st.caret);
  const Line& l = st.lines[static_cast<size_t>(line)];
  int pos = st.caret;
  switch (vk) {
    case VK_LEFT:
      pos = prev_stop(st, pos);
      break;
    case VK_RIGHT:
      pos = next_stop(st, pos);
      break;
    case VK_HOME:
      pos = l.start;
      break;
    case VK_END:
      pos = l.start + l.len;
      break;
    case VK_UP:
    case VK_DOWN: {
      int target = line + (vk == VK_UP ? -1 : 1);
      if (target < 0 || target >= static_cast<int>(st.lines.size())) return;
      const Line& t = st.lines[static_cast<size_t>(target)];
      // The column is kept by character count, not by pixels, and cut to the target line: from
      // column 6 to a line of 3 characters the caret lands at its end.
      pos = t.start + std::min(st.caret - l.start, t.len);
      break;
    }
    case VK_DELETE: {
      if (readonly(h)) return;
      int a, b;
      sel_range(st, &a, &b);
      // Moves only the caret, so the next stop becomes the selection to delete; at the end of the
      // text the range stays empty.
      if (a == b) st.caret = next_stop(st, st.caret);
      replace_sel(h, st, L"");
      return;
    }
    default:
      return;
  }
  // A caret key also drops the selection, since both ends move to the new position.
  st.anchor = st.caret = std::clamp(pos, 0, n);
  scroll_to_caret(h, st);
  InvalidateRect(h, nullptr, TRUE);
}

// ---- scroll bar ----

RECT bar_rect(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  return RECT{rc.right - cl::kScrollW - 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
}

cl::ScrollBar scroll_bar(HWND h, const EditState& st) {
  return cl::ScrollBar{bar_rect(h), st.firstLine, visible_lines(h, st), static_cast<int>(st.lines.size())};
}

void scroll_by(HWND h, EditState& st, int lines) {
  int old = st.firstLine;
  st.firstLine = std::clamp(st.firstLine + lines, 0, max_first_line(h, st));
  if (st.firstLine != old) InvalidateRect(h, nullptr, TRUE);
}

// scroll_tap() yields a first line, while scroll_by() wants a distance and does the clamping,
// hence the subtraction.
void tap_bar(HWND h, EditState& st, int y) { scroll_by(h, st, cl::scroll_tap(scroll_bar(h, st), y) - st.firstLine); }

void paint(HWND h) {
  cl::ControlPaint cp(h);
  HDC dc = cp.dc;
  const RECT& rc = cp.rc;
  EditState* st = state(h);
  if (!dc || !st) return;
  DWORD style = style_of(h);
  bool enabled = IsWindowEnabled(h);
  cl::fill(dc, rc, readonly(h) || !enabled ? cl::face_colour() : RGB(0xFF, 0xFF, 0xFF));
  if (style & WS_BORDER) cl::sunken(dc, rc);
  RECT tr = text_rect(h);
  int a, b;
  sel_range(*st, &a, &b);
  bool focused = GetFocus() == h;
  int vis = visible_lines(h, *st);
  MeasureDC m(h);
  DWORD align = style & (ES_CENTER | ES_RIGHT);
  // One line more than fits whole, so that a partly visible line at the bottom is drawn too,
  // clipped to the text area.
  for (int i = 0; i < vis + 1; ++i) {
    int li = st->firstLine + i;
    if (li >= static_cast<int>(st->lines.size())) break;
    const Line& l = st->lines[static_cast<size_t>(li)];
    int y = multiline(h) ? tr.top + i * st->lineH : tr.top + ((tr.bottom - tr.top) - st->lineH) / 2;
    if (y >= tr.bottom) break;
    const wchar_t* s = st->text.c_str() + l.start;
    int lineW = m.width(s, l.len);
    int x0 = tr.left - (multiline(h) ? 0 : st->xOffset);
    // The max keeps the start of a line that is too wide in view. In a text area from 3 to 97, a
    // width of 40 starts at 57 when right-aligned and at 30 when centred; a width of 200 starts at
    // 3 in both.
    if (align == ES_RIGHT) x0 = std::max<int>(x0, tr.right - lineW);
    if (align == ES_CENTER) x0 = std::max<int>(x0, tr.left + ((tr.right - tr.left) - lineW) / 2);
    ExtTextOut(dc, x0, y, ETO_CLIPPED, &tr, s, static_cast<UINT>(l.len), nullptr);
    // The selection, drawn over the text in reverse colours.
    int sa = std::max(a, l.start), sb = std::min(b, l.start + l.len);
    if (focused && sa < sb) {
      int xa = x0 + m.width(s, sa - l.start), xb = x0 + m.width(s, sb - l.start);
      RECT sr{std::max<int>(xa, tr.left), y, std::min<int>(xb, tr.right), y + st->lineH};
      cl::fill(dc, sr, RGB(0x00, 0x00, 0x80));
      SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
      ExtTextOut(dc, xa, y, ETO_CLIPPED, &sr, st->text.c_str() + sa, static_cast<UINT>(sb - sa), nullptr);
      // Put back for the lines that follow in this loop.
      SetTextColor(dc, cl::text_colour(h));
    }
    // A read-only edit takes the focus but no typing: it shows no caret,
    // which would stand over its first character.
    if (focused && !readonly(h) && a == b && li == line_of(*st, st->caret)) {
      // The caret is a bar drawn here and not a system caret, so code that moves it must
      // invalidate the window for the move to show.
      int xc = x0 + m.width(s, st->caret - l.start);
      if (xc >= tr.left && xc <= tr.right) cl::fill(dc, RECT{xc, y, xc + 1, y + st->lineH}, RGB(0, 0, 0));
    }
  }
  if (style & WS_VSCROLL) {
    cl::paint_scroll_bar(dc, scroll_bar(h, *st));
  }
}

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  EditState* st = state(h);
  // Messages that arrive before WM_CREATE has stored the state, or after WM_NCDESTROY, have
  // nothing to work on.
  if (!st && msg != WM_CREATE) return DefWindowProc(h, msg, wParam, lParam);
  LRESULT common;
  if (cl::control_common(h, msg, wParam, &common)) return common;
  switch (msg) {
    case WM_CREATE: {
      auto* s = new EditState;
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      // The name may be a resource number instead of a pointer, which must not be read as a
      // string.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) s->text = cs->lpszName;
      SetWindowLongPtr(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(s));
      layout(h, *s);
      return 0;
    }
    case WM_NCDESTROY:
      cl::drop_state(h, st);
      return 0;
    case WM_SIZE:
      // A new width moves the wrap points and a new height changes how many lines fit, so the
      // first line is clamped again.
      layout(h, *st);
      st->firstLine = std::clamp(st->firstLine, 0, max_first_line(h, *st));
      return 0;
    case WM_PAINT:
      paint(h);
      return 0;
    case WM_SETTEXT:
      st->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      // The limit holds here as well, but the text is cut without an EN_MAXTEXT notice.
      if (static_cast<int>(st->text.size()) > st->limit) st->text.resize(static_cast<size_t>(st->limit));
      st->anchor = st->caret = 0;
      st->firstLine = 0;
      st->xOffset = 0;
      st->modified = false;
      changed(h, *st, true);
      return TRUE;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      int max = static_cast<int>(wParam);
      if (!buf || max <= 0) return 0;
      // max includes the closing zero: "hello" with max 4 copies "hel" and returns 3.
      int n = std::min(static_cast<int>(st->text.size()), max - 1);
      std::wmemcpy(buf, st->text.c_str(), static_cast<size_t>(n));
      buf[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(st->text.size());
    case WM_SETFOCUS:
      // The selection and the caret are drawn only with the focus, so gaining or losing it needs a
      // repaint.
      InvalidateRect(h, nullptr, TRUE);
      cl::notify_parent(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(h, nullptr, TRUE);
      cl::notify_parent(h, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != h) SetFocus(h);
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      if ((style_of(h) & WS_VSCROLL) && x >= bar_rect(h).left) {
        tap_bar(h, *st, y);
        return 0;
      }
      st->anchor = st->caret = pos_from_point(h, *st, x, y);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_CHAR:
      on_char(h, *st, static_cast<wchar_t>(wParam));
      return 0;
    case WM_KEYDOWN:
      on_key(h, *st, static_cast<UINT>(wParam));
      return 0;
    case WM_GETDLGCODE:
      return 0;
    case EM_GETSEL: {
      int a, b;
      sel_range(*st, &a, &b);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
      // The return value has 16 bits for each end, so larger positions are capped at 0xFFFF; the
      // pointers receive the full values.
      return MAKELONG(std::min(a, 0xFFFF), std::min(b, 0xFFFF));
    }
    case EM_SETSEL: {
      int n = static_cast<int>(st->text.size());
      int a = static_cast<int>(wParam), b = static_cast<int>(lParam);
      // A start of -1 drops the selection. Otherwise an end of -1 means the end of the text, so 0
      // and -1 select everything and leave the caret at the end.
      if (a < 0) {
        st->anchor = st->caret;  // no selection, the caret stays
      } else {
        if (b < 0 || b > n) b = n;
        st->anchor = std::min(a, n);
        st->caret = b;
      }
      scroll_to_caret(h, *st);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL:
      replace_sel(h, *st, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
      return 0;
    case EM_SCROLLCARET:
      scroll_to_caret(h, *st);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case EM_LINESCROLL:
      if (!multiline(h)) return FALSE;
      scroll_by(h, *st, static_cast<int>(lParam));
      return TRUE;
    case EM_SCROLL: {
      if (!multiline(h)) return FALSE;
      // A page keeps one line of the former view: 5 visible lines scroll by 4.
      int page = std::max(1, visible_lines(h, *st) - 1);
      int by = wParam == SB_LINEUP     ? -1
               : wParam == SB_LINEDOWN ? 1
               : wParam == SB_PAGEUP   ? -page
               : wParam == SB_PAGEDOWN ? page
                                       : 0;
      int old = st->firstLine;
      scroll_by(h, *st, by);
      // Reports the lines really moved, which is less than asked for, or 0, at either end of the
      // text.
      return MAKELONG(st->firstLine - old, TRUE);
    }
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(st->lines.size());
    case EM_GETFIRSTVISIBLELINE:
      return multiline(h) ? st->firstLine : 0;
    case EM_LINEINDEX: {
      int line = static_cast<int>(wParam);
      if (line < 0) line = line_of(*st, st->caret);
      if (line >= static_cast<int>(st->lines.size())) return -1;
      return st->lines[static_cast<size_t>(line)].start;
    }
    case EM_LINEFROMCHAR: {
      int pos = static_cast<int>(wParam);
      return line_of(*st, pos < 0 ? st->caret : pos);
    }
    case EM_LINELENGTH: {
      // The parameter is a character position, not a line number; a negative one stands for the
      // caret's line.
      int pos = static_cast<int>(wParam);
      return st->lines[static_cast<size_t>(line_of(*st, pos < 0 ? st->caret : pos))].len;
    }
    case EM_GETLINE: {
      // wParam: line; lParam: buffer whose first WORD is its size.
      int line = static_cast<int>(wParam);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (!buf || line < 0 || line >= static_cast<int>(st->lines.size())) return 0;
      // Has to be read before the copy, which overwrites the size with the first character.
      int max = static_cast<int>(static_cast<WORD>(buf[0]));
      const Line& l = st->lines[static_cast<size_t>(line)];
      int n = std::min(l.len, max);
      std::wmemcpy(buf, st->text.c_str() + l.start, static_cast<size_t>(n));
      // No closing zero is written, so the caller must rely on the returned count.
      return n;
    }
    case EM_LIMITTEXT:
      // Zero lifts the limit to its default. Text already longer stays as it is; only later
      // insertions are cut.
      st->limit = wParam ? static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE)) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return st->limit;
    case EM_GETMODIFY:
      return st->modified;
    case EM_SETMODIFY:
      st->modified = wParam != 0;
      return 0;
    case EM_SETREADONLY: {
      DWORD s = style_of(h);
      // readonly() asks the window style each time, so changing the bit is enough to switch
      // typing, caret and background.
      SetWindowLong(h, GWL_STYLE,
                    static_cast<LONG>(wParam ? (s | ES_READONLY) : (s & ~static_cast<DWORD>(ES_READONLY))));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    default:
      return DefWindowProc(h, msg, wParam, lParam);
  }
}

}  // namespace

namespace cl {

// Ties WC_EDIT to EditProc, the class name that CEdit::Create() asks for.
void register_edit_class() { register_class(WC_EDIT, EditProc); }

}  // namespace cl

BOOL CEdit::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return cl::create_control(*this, WC_EDIT, L"", style, r, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

void CEdit::GetSel(int& start, int& end) const {
  DWORD a = 0, b = 0;
  // Passes pointers instead of using the return value, whose halves hold just 16 bits. start is
  // the lower end, whichever end the caret is at.
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  start = static_cast<int>(a);
  end = static_cast<int>(b);
}

void CEdit::ReplaceSel(LPCWSTR text, BOOL canUndo) {
  SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text ? text : L""));
}

void CEdit::LineScroll(int lines, int chars) {
  // The message takes the lines in lParam and the characters in wParam, the reverse of the order
  // here.
  SendMessage(EM_LINESCROLL, static_cast<WPARAM>(chars), static_cast<LPARAM>(lines));
}
