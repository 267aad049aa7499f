// Text output: fonts from LOGFONT, measuring, ExtTextOut and DrawText with
// line and word breaking, alignment and clipping.
#include <cstring>
#include <string>
#include <vector>

#include "gdi_font.h"
#include "gdi_object.h"
#include "pl_error.h"
#include "pl_kernel.h"
#include "pl_platform.h"

using namespace gdi;

namespace {

// One line ready to draw; the width in pixels is kept so that alignment and background need no
// second measuring.
struct Line {
  std::wstring text;
  int width;
};

// Removes the mnemonic marks: "&x" shows x, "&&" shows "&".
std::wstring stripPrefix(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == L'&') {
      // Taking the next character unseen is what turns "&&" into one "&"; a single "&" at the very
      // end is dropped.
      if (i + 1 < s.size()) out.push_back(s[++i]);
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Breaks one paragraph into lines no wider than width: between words where
// possible, between characters for a word that is wider than a line.
void wrapParagraph(FontFace* face, const std::wstring& p, int width, std::vector<Line>* lines) {
  // Advances are measured once for the whole paragraph and summed per line below.
  std::vector<int> adv(p.size());
  if (!p.empty()) charWidths(face, p.data(), static_cast<int>(p.size()), adv.data());
  size_t start = 0;
  const size_t n = p.size();
  // An empty paragraph still gives a line, so blank lines in the text keep their height.
  if (n == 0) {
    lines->push_back({L"", 0});
    return;
  }
  while (start < n) {
    int w = 0;
    size_t i = start, lastBreak = std::wstring::npos;
    while (i < n) {
      if (p[i] == L' ' && i > start) lastBreak = i;
      // Blanks may hang over the edge, so only a visible character ends the line. With i > start
      // each line takes at least one character, which keeps the loop moving even at width 0. With
      // 10-pixel characters and width 50, "hello world" stops at "w" and breaks at the blank,
      // giving "hello" and "world".
      if (p[i] != L' ' && w + adv[i] > width && i > start) break;
      w += adv[i];
      i++;
    }
    size_t end;
    if (i >= n) {
      end = n;
    } else if (lastBreak != std::wstring::npos) {
      end = lastBreak;
    } else {
      end = i;  // the word does not fit a line: break inside it
    }
    size_t trimEnd = end;
    while (trimEnd > start && p[trimEnd - 1] == L' ') trimEnd--;
    // Summed afresh, because w also counts trailing blanks and the part of a word that moves to
    // the next line.
    int lw = 0;
    for (size_t k = start; k < trimEnd; k++) lw += adv[k];
    lines->push_back({p.substr(start, trimEnd - start), lw});
    // Blanks at a break belong to neither line. Those that open the paragraph stay, since this
    // runs only after a line has been stored.
    start = end;
    while (start < n && p[start] == L' ') start++;
  }
}

// Returns at least one line, even for empty text. With DT_SINGLELINE line ends are removed and
// word breaking is ignored.
std::vector<Line> layout(FontFace* face, const std::wstring& text, UINT format, int width) {
  std::vector<Line> lines;
  if (format & DT_SINGLELINE) {
    std::wstring t;
    for (wchar_t c : text)
      if (c != L'\r' && c != L'\n') t.push_back(c);
    lines.push_back({t, textWidth(face, t.data(), static_cast<int>(t.size()))});
    return lines;
  }
  size_t i = 0;
  while (true) {
    size_t e = text.find_first_of(L"\r\n", i);
    std::wstring para = text.substr(i, e == std::wstring::npos ? std::wstring::npos : e - i);
    if (format & DT_WORDBREAK) {
      wrapParagraph(face, para, width, &lines);
    } else {
      lines.push_back({para, textWidth(face, para.data(), static_cast<int>(para.size()))});
    }
    if (e == std::wstring::npos) break;
    // CR LF counts as one line end, a lone CR or LF also as one: in "a\r\nb" e is 1 and the next
    // paragraph starts at 3. Text that ends in a line end yields a final empty line.
    i = e + ((text[e] == L'\r' && e + 1 < text.size() && text[e + 1] == L'\n') ? 2 : 1);
  }
  return lines;
}

FontFace* faceOrLog(Dc& dc) {
  FontFace* f = dcFace(dc);
  if (!f) SetLastError(ERROR_NOT_FOUND);
  return f;
}

}  // namespace

PLAPI HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  auto f = std::make_shared<Font>();
  f->lf = *lf;
  // The caller's name may fill the whole array, so the copy is terminated by force.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(add(f));
}

PLAPI BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm) {
  auto dc = findDc(hdc);
  if (!dc || !tm) return FALSE;
  FontFace* f = faceOrLog(*dc);
  if (!f) return FALSE;
  FaceMetrics m = metrics(f);
  // Fields not set below read as 0.
  memset(tm, 0, sizeof *tm);
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmAveCharWidth = m.aveWidth;
  tm->tmMaxCharWidth = m.maxWidth;
  // Without a selected font the weight and character set fall back to defaults, while the sizes
  // still come from the face.
  tm->tmWeight = dc->font ? dc->font->lf.lfWeight : FW_NORMAL;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFD;
  tm->tmDefaultChar = L'?';
  tm->tmBreakChar = L' ';
  tm->tmCharSet = dc->font ? dc->font->lf.lfCharSet : DEFAULT_CHARSET;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  return TRUE;
}

PLAPI BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  auto dc = findDc(hdc);
  if (!dc) return FALSE;
  if (!size || count < 0 || (!text && count > 0)) return pl_fail(ERROR_INVALID_PARAMETER);
  FontFace* f = faceOrLog(*dc);
  if (!f) return FALSE;
  size->cx = textWidth(f, text, count);
  // The height comes from the face and not from the characters, so empty text still reports a full
  // line height.
  size->cy = metrics(f).height;
  return TRUE;
}

PLAPI BOOL GetTextExtentExPoint(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
  auto dc = findDc(hdc);
  if (!dc) return FALSE;
  if (!size || count < 0 || (!text && count > 0)) return pl_fail(ERROR_INVALID_PARAMETER);
  FontFace* f = faceOrLog(*dc);
  if (!f) return FALSE;
  std::vector<int> w(count);
  if (count) charWidths(f, text, count, w.data());
  int total = 0, n = 0;
  for (int i = 0; i < count; i++) {
    total += w[i];
    // dx receives running totals, not single widths. For widths 5, 7, 6 and maxExtent 12 it gets
    // 5, 12, 18 and fit becomes 2, while size still covers the whole string with 18.
    if (dx) dx[i] = total;
    if (total <= maxExtent) n = i + 1;
  }
  if (fit) *fit = n;
  size->cx = total;
  size->cy = metrics(f).height;
  return TRUE;
}

PLAPI BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count, const INT* dx) {
  auto dc = findDc(hdc);
  if (!dc) return FALSE;
  Surface s = dc->target();
  int vx = dc->viewport.x, vy = dc->viewport.y;
  Rect clip = bounds(s);
  if (rc) {
    // Caller coordinates are shifted by the viewport origin to reach surface pixels; the clip is
    // in surface pixels too.
    Rect r{rc->left + vx, rc->top + vy, rc->right + vx, rc->bottom + vy};
    if (options & ETO_OPAQUE) fill(s, r, dc->bkColour);
    if (options & ETO_CLIPPED) clip = clip.intersect(r);
  }
  // Comes after the opaque fill, so a call without text can serve purely to paint a rectangle, and
  // needs no font.
  if (!text || count == 0) return TRUE;
  FontFace* f = faceOrLog(*dc);
  if (!f) return FALSE;
  int n = static_cast<int>(count);
  int w = textWidth(f, text, n);
  // The background mode paints a box behind the text itself, independent of ETO_OPAQUE, and it has
  // to precede the glyphs.
  if (dc->bkMode == OPAQUE)
    fill(s, Rect{x + vx, y + vy, x + vx + w, y + vy + metrics(f).height}.intersect(clip), dc->bkColour);
  drawLine(s, f, x + vx, y + vy, text, n, dc->textColour, clip);
  return TRUE;
}

PLAPI int DrawText(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format) {
  auto dc = findDc(hdc);
  if (!dc) return 0;
  if (!text || !rc) return pl_fail(ERROR_INVALID_PARAMETER, 0);
  FontFace* f = faceOrLog(*dc);
  if (!f) return 0;
  std::wstring t(text, count < 0 ? wcslen(text) : static_cast<size_t>(count));
  // Marks go before layout, so that lines are measured and broken on the characters that are
  // drawn.
  if (!(format & DT_NOPREFIX)) t = stripPrefix(t);
  int width = rc->right - rc->left;
  std::vector<Line> lines = layout(f, t, format, width);
  int lh = metrics(f).height;
  int total = lh * static_cast<int>(lines.size());
  // Measures only: right and bottom are rewritten and nothing is drawn. The width passed in has
  // already served as the limit for word breaking.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    rc->right = rc->left + widest;
    rc->bottom = rc->top + total;
    return total;
  }
  int top = rc->top;
  // Vertical alignment applies to single lines only. A rectangle from 10 to 50 with a line height
  // of 20 puts a centred line at 20.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      top = rc->top + (rc->bottom - rc->top - lh) / 2;
    else if (format & DT_BOTTOM)
      top = rc->bottom - lh;
  }
  Surface s = dc->target();
  int vx = dc->viewport.x, vy = dc->viewport.y;
  Rect clip = bounds(s);
  if (!(format & DT_NOCLIP)) clip = clip.intersect(Rect{rc->left + vx, rc->top + vy, rc->right + vx, rc->bottom + vy});
  int y = top;
  for (const Line& l : lines) {
    int x = rc->left;
    if (format & DT_CENTER)
      x = rc->left + (width - l.width) / 2;
    else if (format & DT_RIGHT)
      x = rc->right - l.width;
    if (dc->bkMode == OPAQUE)
      fill(s, Rect{x + vx, y + vy, x + vx + l.width, y + vy + lh}.intersect(clip), dc->bkColour);
    drawLine(s, f, x + vx, y + vy, l.text.data(), static_cast<int>(l.text.size()), dc->textColour, clip);
    y += lh;
  }
  // For an aligned single line the result runs from the rectangle's top to the bottom of the text:
  // in the centred case above, 10 + 20 = 30.
  if (format & (DT_VCENTER | DT_BOTTOM) && format & DT_SINGLELINE) return top - rc->top + total;
  return total;
}
