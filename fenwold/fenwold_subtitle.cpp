// TFenwold's subtitles: the caption shown at each position update, drawn
// with a shadow and an outline into the subtitle area, whose rest is
// painted with the overlay colour key so that the video shows through.
#include "caption_select.h"
#include "fenwold.h"

namespace {

const COLORREF kOutlineColor = 0x000000;
const int kTopMargin = 10;  // captions hanging from the top of the area

// Shadow first, then the outline around the text.
const POINT kOutlineOffsets[] = {{2, 2}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};

RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

void TFenwold::UpdateSubtitle(DWORD position) {
  // The position is shifted by the sync offset first: at 1500 ms with an offset of 1000, captions
  // are looked up at 500.
  const int p = CaptionPosition(static_cast<int>(position), m_nSubtitleSync);
  const int interval = static_cast<int>(m_dwTimerInterval);
  int step;
  if (m_nSubtitleLang == -1) {
    step = MergeCaptions(m_pCaptions, p, interval, m_pMerged);
  } else {
    step = SelectCaption(m_pCaptions, m_nSubtitleLang, p, interval, &m_pCurCaption);
  }
  // The chosen helper decides whether anything changes on screen. A step that is neither
  // SUBTITLE_DRAW nor SUBTITLE_CLEAR leaves the window untouched.
  if (step == SUBTITLE_DRAW) DrawSubtitleText(0);
  if (step == SUBTITLE_CLEAR) DrawSubtitleText(1);
}

void TFenwold::EnableSubtitle(int on) {
  if (on) {
    // DrawSubtitleText returns at once while m_bSubtitlesOn is 0, so the flag is raised before
    // drawing here and lowered only after the clearing call below.
    m_bSubtitlesOn = 1;
    DrawSubtitleText(0);
  } else {
    DrawSubtitleText(1);
    m_bSubtitlesOn = 0;
  }
}

// The caption of the new language is drawn at once, paused or playing.
void TFenwold::SetSubtitleLang(int lang) {
  if (lang != -1) {
    TList<TCaptionInfo*>* list = m_pCaptions->GetList(lang);
    if (list == nullptr || list->GetCount() == 0) return;
  }
  m_nSubtitleLang = lang;
  RedrawCaptionDue();
}

void TFenwold::SetSubtitleSyncTime(int ms) {
  m_nSubtitleSync = ms;
  RedrawCaptionDue();
}

void TFenwold::RedrawCaptionDue() {
  ForgetCaptionShown();
  if (m_pMediaPath != nullptr && m_bHasSubtitle) UpdateSubtitle(ReadPosition());
}

void TFenwold::SetSubtitleArea2(const RECT& area, HDC dc, HWND window) {
  m_rcSubtitleArea = area;
  m_hSubtitleDC = dc;
  m_hSubtitleWnd = window;
}

void TFenwold::DrawSubtitleText(int clear) {
  if (!m_bHasSubtitle || !m_bSubtitlesOn || m_hOwner == nullptr) return;
  const RECT area = m_rcSubtitleArea;
  const int areaWidth = area.right - area.left;
  const int areaHeight = area.bottom - area.top;
  if (areaWidth <= 0 || areaHeight <= 0) return;
  const TCaptionInfo* caption = m_nSubtitleLang == -1 ? m_pMerged : m_pCurCaption;
  // Clearing needs no caption. When drawing, a missing caption leaves the area as it was, while an
  // empty text goes on and wipes it to the key colour.
  if (!clear && (caption == nullptr || caption->text == nullptr)) return;

  HDC dc = GetDC(m_hSubtitleWnd);
  HBRUSH key = CreateSolidBrush(m_crColorKey);
  FillRect(dc, &area, key);
  if (!clear && caption->text[0] != L'\0') {
    // Shadow, outline and text are composed in memory, so the window receives the finished caption
    // in one BitBlt instead of five passes.
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ oldBitmap = SelectObject(mem, m_hScreenBitmap);
    HGDIOBJ oldFont = m_hSubtitleFont != nullptr ? SelectObject(mem, m_hSubtitleFont) : nullptr;
    SetBkMode(mem, TRANSPARENT);

    // DT_CALCRECT draws nothing: it wraps the text at the area's width and returns the size
    // needed, which centring and alignment below rely on.
    RECT measure{0, 0, areaWidth, 0};
    DrawTextW(mem, caption->text, -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    const int textWidth = measure.right - measure.left;
    int textHeight = measure.bottom - measure.top;
    if (textHeight > areaHeight) textHeight = areaHeight;
    RECT text;
    text.left = area.left + (areaWidth - textWidth) / 2;
    text.right = text.left + textWidth;
    if (m_bSubtitleAtTop) {
      text.top = area.top + kTopMargin;
      text.bottom = text.top + textHeight;
    } else {
      text.bottom = area.bottom;
      text.top = text.bottom - textHeight;
    }
    // The margins match kOutlineOffsets: one pixel left and above for the outline, two right and
    // below for the shadow. Text from 300 to 500 gives 299 to 502; larger offsets need larger
    // margins.
    RECT dirty{text.left - 1, text.top - 1, text.right + 2, text.bottom + 2};
    FillRect(mem, &dirty, key);

    SetTextColor(mem, kOutlineColor);
    for (const POINT& o : kOutlineOffsets) {
      RECT r = Offset(text, o.x, o.y);
      DrawTextW(mem, caption->text, -1, &r, DT_WORDBREAK | DT_CENTER);
    }
    // A caption colour of 0 counts as no colour of its own and takes the player's.
    SetTextColor(mem, caption->color != 0 ? caption->color : m_crSubtitleColor);
    DrawTextW(mem, caption->text, -1, &text, DT_WORDBREAK | DT_CENTER);

    BitBlt(dc, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, mem, dirty.left, dirty.top,
           SRCCOPY);
    // The old objects go back before DeleteDC, because the font and the bitmap are members that
    // the next draw selects again.
    if (oldFont != nullptr) SelectObject(mem, oldFont);
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
  }
  DeleteObject(key);
  ReleaseDC(m_hSubtitleWnd, dc);
}
