// The picture a simulated television service shows: a background of the
// service's own colour, its label across the top, the terminal time of day
// (hours, minutes, seconds) in the middle and a bar moving along the bottom
// quarter. Text is drawn with the platform's GDI and fonts (Korean labels
// too); the result is YUV 4:2:0 (BT.601 studio range) for the video encoder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int kSimTsWidth = 320, kSimTsHeight = 240;
// Where the label and the time are drawn. Between them, and above the bar's
// quarter, the picture shows only the background.
constexpr RECT kSimTsLabelRect = {0, 6, kSimTsWidth, 50};
constexpr RECT kSimTsTimeRect = {0, 88, kSimTsWidth, 148};

// The background colour (0x00RRGGBB) of the service named label (the
// label's bytes as its service record carries them).
uint32_t sim_ts_clip_colour(const std::string& label);

// "HH:MM:SS" of a time of day in milliseconds (any value; taken modulo a day).
std::wstring sim_ts_time_text(int64_t timeOfDayMs);

class SimTsPicture {
 public:
  SimTsPicture(const std::wstring& label, uint32_t rgb);

  // Picture number n (the bar's place) showing timeOfDayMs into the planes
  // of a kSimTsWidth x kSimTsHeight 4:2:0 frame.
  void Draw(int64_t n, int64_t timeOfDayMs, uint8_t* const planes[3], const int strides[3]);

 private:
  // Text centred in rc over the background, into the planes without the bar.
  void DrawText(const std::wstring& text, const RECT& rc, int height);

  uint32_t rgb_;
  std::vector<uint8_t> y_, u_, v_;  // the picture without the bar
  int64_t shownSecond_ = -1;        // the second the time band shows
};
