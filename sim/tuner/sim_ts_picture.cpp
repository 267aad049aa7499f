/*
 * Keeps one finished 4:2:0 picture in memory and copies it out for each frame. The constructor
 * fills the planes with the background and draws the label band; Draw repaints the time band only
 * when the second changes, then lays the moving bar over the copy. DrawText renders both bands on
 * a GDI canvas and converts the pixels into the kept planes, which never hold the bar.
 */
#include "sim_ts_picture.h"

#include <algorithm>
#include <cstring>

#include "term_draw.h"

namespace {

constexpr int64_t kDayMs = 24LL * 3600 * 1000;
constexpr int kLabelHeight = 24, kTimeHeight = 44;
constexpr int kBarWidth = 24, kBarStep = 8;

// 32-bit FNV-1a over the bytes, wrapping on overflow: the same label gives the same colour in
// every run.
uint32_t label_hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

uint8_t clamp8(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// BT.601 studio range, from 0x00RRGGBB.
uint8_t luma(uint32_t rgb) {
  // White comes to 16 + 0.859 * 255, about 235, and black to 16, the two ends of the range.
  return clamp8(16 + 0.257 * ((rgb >> 16) & 0xFF) + 0.504 * ((rgb >> 8) & 0xFF) + 0.098 * (rgb & 0xFF));
}
uint8_t chroma_u(double r, double g, double b) { return clamp8(128 - 0.148 * r - 0.291 * g + 0.439 * b); }
uint8_t chroma_v(double r, double g, double b) { return clamp8(128 + 0.439 * r - 0.368 * g - 0.071 * b); }

}  // namespace

uint32_t sim_ts_clip_colour(const std::string& label) {
  // A mid-bright colour of the label's own, far from black and white (the
  // white text stays readable on it).
  uint32_t h = label_hash(label);
  // Seven bits of the hash per channel: each lies between 48 and 175.
  uint32_t r = 48 + (h & 0x7F), g = 48 + ((h >> 8) & 0x7F), b = 48 + ((h >> 16) & 0x7F);
  return r << 16 | g << 8 | b;
}

std::wstring sim_ts_time_text(int64_t timeOfDayMs) {
  // The second modulo wraps negative times: -1000 becomes 86399000 ms, shown as 23:59:59.
  const int64_t s = ((timeOfDayMs % kDayMs) + kDayMs) % kDayMs / 1000;
  wchar_t text[16];
  swprintf(text, 16, L"%02d:%02d:%02d", (int)(s / 3600), (int)(s / 60 % 60), (int)(s % 60));
  return text;
}

SimTsPicture::SimTsPicture(const std::wstring& label, uint32_t rgb)
    : rgb_(rgb),
      y_((size_t)kSimTsWidth * kSimTsHeight, luma(rgb)),
      u_((size_t)kSimTsWidth * kSimTsHeight / 4, chroma_u((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)),
      v_((size_t)kSimTsWidth * kSimTsHeight / 4, chroma_v((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)) {
  DrawText(label, kSimTsLabelRect, kLabelHeight);
}

void SimTsPicture::DrawText(const std::wstring& text, const RECT& rc, int height) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  term::DibCanvas canvas(w, h);
  // Without a canvas the band keeps what it showed before.
  if (!canvas.ok()) return;
  RECT all = {0, 0, w, h};
  HBRUSH brush = CreateSolidBrush(RGB((rgb_ >> 16) & 0xFF, (rgb_ >> 8) & 0xFF, rgb_ & 0xFF));
  FillRect(canvas.dc(), &all, brush);
  DeleteObject(brush);
  term::draw_label(canvas.dc(), text, all, height, RGB(255, 255, 255));
  // The band into the planes: luma per pixel, chroma per 2 x 2 block (the
  // bands start and end on even rows and columns).
  const uint32_t* px = canvas.bits();
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) y_[(size_t)(rc.top + y) * kSimTsWidth + rc.left + x] = luma(px[y * w + x]);
  for (int y = 0; y + 1 < h; y += 2)
    for (int x = 0; x + 1 < w; x += 2) {
      // Chroma comes from the mean of the block's four pixels, so text edges blend into the
      // background colour.
      double r = 0, g = 0, b = 0;
      for (uint32_t p : {px[y * w + x], px[y * w + x + 1], px[(y + 1) * w + x], px[(y + 1) * w + x + 1]}) {
        r += ((p >> 16) & 0xFF) / 4.0;
        g += ((p >> 8) & 0xFF) / 4.0;
        b += (p & 0xFF) / 4.0;
      }
      const size_t at = (size_t)(rc.top + y) / 2 * (kSimTsWidth / 2) + (rc.left + x) / 2;
      u_[at] = chroma_u(r, g, b);
      v_[at] = chroma_v(r, g, b);
    }
}

void SimTsPicture::Draw(int64_t n, int64_t timeOfDayMs, uint8_t* const planes[3], const int strides[3]) {
  const int64_t second = ((timeOfDayMs % kDayMs) + kDayMs) % kDayMs / 1000;
  // shownSecond_ starts at -1, which no second of a day equals, so the first call draws the time.
  if (second != shownSecond_) {
    shownSecond_ = second;
    DrawText(sim_ts_time_text(timeOfDayMs), kSimTsTimeRect, kTimeHeight);
  }
  // The bar moves 8 pixels a picture and comes round after 40. Picture 39 starts at 312, where
  // only 8 of its 24 pixels fit, hence the min below.
  const int bar = (int)(n * kBarStep % kSimTsWidth);
  for (int y = 0; y < kSimTsHeight; y++) {
    uint8_t* row = planes[0] + (size_t)y * strides[0];
    memcpy(row, &y_[(size_t)y * kSimTsWidth], kSimTsWidth);
    if (y >= kSimTsHeight * 3 / 4) memset(row + bar, 235, (size_t)std::min(kBarWidth, kSimTsWidth - bar));
  }
  for (int y = 0; y < kSimTsHeight / 2; y++) {
    memcpy(planes[1] + (size_t)y * strides[1], &u_[(size_t)y * kSimTsWidth / 2], kSimTsWidth / 2);
    memcpy(planes[2] + (size_t)y * strides[2], &v_[(size_t)y * kSimTsWidth / 2], kSimTsWidth / 2);
  }
}
