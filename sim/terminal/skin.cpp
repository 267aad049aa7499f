/*
 * Makes placeholder pictures and a click sound for the Launcher and the television player, so that
 * their screens have files to load. Tables give the name, size, colour and label of the pictures;
 * the writers map each device path to a host path, draw with GDI into a memory bitmap and store it
 * as a BMP file built byte by byte. The sound is computed sample by sample and stored as WAV in
 * the same way. Work stops at the first failure with a message in *err, and files written before
 * it stay.
 */
#include "skin.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "pl_platform.h"

namespace term {
namespace {

// Low byte first, as BMP and WAV headers want it, whatever the host's byte order: 8000 (0x1F40) in
// 4 bytes gives 40 1F 00 00.
void put_le(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only at that point.
  return std::fclose(f) == 0 && ok;
}

// COLORREF keeps red in the low byte, so the outer bytes swap: 0x1E3A5F becomes 0x5F3A1E.
COLORREF colour(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

// Draws into a 32-bit bitmap, then repacks its pixels as a 24-bit file. w and h must be positive.
// labelBottom and labelRight limit only the label, not the fill or border; 0 means no limit, and
// larger values are cut to the picture.
bool skin_write_bmp(const std::string& hostPath, int w, int h, uint32_t rgb, const std::wstring& label, int labelBottom,
                    int labelRight) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // This memory belongs to the bitmap: it must be read before bmp is deleted.
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Any of the three can fail by itself, so only what was made is released.
  if (!dc || !bmp || !bits) {
    if (bmp) DeleteObject(bmp);
    if (dc) DeleteDC(dc);
    return false;
  }
  // The old bitmap is kept to be put back at the end, since a bitmap should not be deleted while
  // selected into a DC.
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  RECT all{0, 0, w, h};
  HBRUSH fill = CreateSolidBrush(colour(rgb));
  FillRect(dc, &all, fill);
  DeleteObject(fill);
  // A light border so that each picture's edges show on the screen.
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(230, 230, 230));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // Rectangle also fills its inside with the current brush; the null brush leaves the colour
  // painted above untouched.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, w, h);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  if (!label.empty()) {
    LOGFONT lf{};
    const int band = labelBottom > 0 ? std::min(labelBottom, h) : h;
    const int right = labelRight > 0 ? std::min(labelRight, w) : w;
    // A third of the height, at most 36, and 6 pixels less than the band, but never under 10. For
    // an 84x74 picture with labelBottom 26 that is min(24, 36, 20) = 20; a picture 22 high gets
    // 10.
    lf.lfHeight = std::max(10, std::min({h / 3, 36, band - 6}));
    lf.lfWeight = FW_BOLD;
    lf.lfQuality = ANTIALIASED_QUALITY;
    std::wcscpy(lf.lfFaceName, L"NanumGothic");
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    // A label wider than its band gets a smaller font, down to 8 pixels.
    SIZE extent{};
    // The 4 pixels are the 2-pixel margins left and right of the text box below, so a label
    // limited to 48 pixels must fit in 44. Each pass measures with the font now selected.
    while (lf.lfHeight > 8 && GetTextExtentPoint32(dc, label.c_str(), static_cast<int>(label.size()), &extent) &&
           extent.cx > right - 4) {
      lf.lfHeight--;
      // The current font has to leave the DC before it is deleted. oldFont stays the DC's first
      // font throughout, so the final restore is right however often the loop ran.
      SelectObject(dc, oldFont);
      DeleteObject(font);
      font = CreateFontIndirect(&lf);
      SelectObject(dc, font);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT r{2, 2, right - 2, band - 2};
    DrawText(dc, label.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
    DeleteObject(font);
  }
  // 24-bit bottom-up BMP, rows padded to 4 bytes.
  int stride = (w * 3 + 3) & ~3;
  // Width 65 needs 195 bytes a row, rounded up to a stride of 196; at height 30 the pixels take
  // 5880 bytes and the file 5934.
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  put_le(&out, static_cast<uint32_t>(54 + stride * h), 4);
  put_le(&out, 0, 4);
  // Pixels start at byte 54: a 14-byte file header and the 40-byte info header whose size follows.
  put_le(&out, 54, 4);
  put_le(&out, 40, 4);
  put_le(&out, static_cast<uint32_t>(w), 4);
  // The positive height marks the rows as bottom-up, unlike the negative one given to GDI above;
  // the row loop has to match.
  put_le(&out, static_cast<uint32_t>(h), 4);
  put_le(&out, 1, 2);
  put_le(&out, 24, 2);
  put_le(&out, 0, 4);
  put_le(&out, static_cast<uint32_t>(stride * h), 4);
  // Horizontal and vertical resolution in pixels per metre, about 72 dpi.
  put_le(&out, 2835, 4);
  put_le(&out, 2835, 4);
  put_le(&out, 0, 4);
  put_le(&out, 0, 4);
  const auto* px = static_cast<const uint32_t*>(bits);
  // The bitmap in memory is top-down and the file bottom-up, so the last row goes out first.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      // The low byte is blue, then green and red, which is the file's order too; the unused top
      // byte is dropped.
      uint32_t p = px[y * w + x];
      out.push_back(static_cast<uint8_t>(p));
      out.push_back(static_cast<uint8_t>(p >> 8));
      out.push_back(static_cast<uint8_t>(p >> 16));
    }
    // Adds stride - w * 3 zero bytes, which is one for width 65 and none for width 800.
    for (int pad = w * 3; pad < stride; ++pad) out.push_back(0);
  }
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  return write_bytes(hostPath, out);
}

// Writes a sine tone as 16-bit mono PCM at 8000 samples a second, behind the usual 44-byte header.
bool skin_write_wav(const std::string& hostPath, int freq, int ms) {
  const uint32_t rate = 8000;
  // 80 ms gives 640 samples, or 1280 data bytes. The product is formed in 32 bits before the
  // division, so ms must not exceed 536870.
  uint32_t samples = rate * static_cast<uint32_t>(ms) / 1000;
  std::vector<uint8_t> out;
  // Copies exactly four characters, without the string's terminating zero.
  auto tag = [&out](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF");
  // The RIFF size leaves out its own 8-byte chunk head: 44 - 8 = 36, plus 2 bytes a sample.
  put_le(&out, 36 + samples * 2, 4);
  tag("WAVE");
  tag("fmt ");
  put_le(&out, 16, 4);
  // Format 1 is plain PCM; the next 1 is the channel count. The byte rate and the 2-byte frame
  // size further down follow from one 16-bit channel and must change with it.
  put_le(&out, 1, 2);
  put_le(&out, 1, 2);
  put_le(&out, rate, 4);
  put_le(&out, rate * 2, 4);
  put_le(&out, 2, 2);
  put_le(&out, 16, 2);
  tag("data");
  put_le(&out, samples * 2, 4);
  for (uint32_t i = 0; i < samples; ++i) {
    // The last 400 samples (50 ms) fade out so that the tone does not break off at full strength.
    // With 640 samples the fade starts after sample 240 and is at 0.5 at sample 440.
    double fade = std::min(1.0, (samples - i) / 400.0);
    auto s = static_cast<int16_t>(std::sin(2 * M_PI * freq * i / rate) * 12000 * fade);
    put_le(&out, static_cast<uint16_t>(s), 2);
  }
  return write_bytes(hostPath, out);
}

namespace {

// An empty label draws no text. The two limits come last and default to 0, so that most table rows
// can leave them out.
struct Picture {
  const wchar_t* name;
  int w, h;
  uint32_t rgb;
  const wchar_t* label;
  int labelBottom = 0;  // the label's band ends here (0: the whole picture)
  int labelRight = 0;   // and here on the right (0: the whole width)
};

// The Launcher's pictures at the sizes its views place them.
const Picture kLauncherPictures[] = {
    {L"launcher_bg.bmp", 800, 480, 0x1E3A5F, L""},
    {L"navi_logo.bmp", 250, 100, 0x2E6B9E, L"TAXI TERMINAL"},
    {L"antenna_lv0.bmp", 65, 30, 0x444444, L"ANT 0"},
    {L"antenna_lv1.bmp", 65, 30, 0x4F5F3F, L"ANT 1"},
    {L"antenna_lv2.bmp", 65, 30, 0x56703A, L"ANT 2"},
    {L"antenna_lv3.bmp", 65, 30, 0x5D8236, L"ANT 3"},
    {L"antenna_lv4.bmp", 65, 30, 0x649431, L"ANT 4"},
    {L"antenna_lv5.bmp", 65, 30, 0x6BA62C, L"ANT 5"},
    {L"antenna_lv6.bmp", 65, 30, 0x72B828, L"ANT 6"},
    // The home screen draws the volume number on the right of this button
    // (from 48 pixels in): the label keeps to the part left of it.
    {L"launcher_vol.bmp", 114, 49, 0x3C6E3C, L"VOL", 0, 48},
    {L"launcher_vol_mute.bmp", 114, 49, 0x8E3B3B, L"MUTE", 0, 48},
    {L"popup_bg.bmp", 678, 356, 0x34495E, L""},
    {L"popup_icon.bmp", 114, 145, 0xC0862B, L"!"},
    {L"popup_ok_nor.bmp", 174, 75, 0x2E7D32, L"OK"},
    {L"popup_ok_sel.bmp", 174, 75, 0x1B5E20, L"OK"},
    {L"popup_no_nor.bmp", 174, 75, 0x9E2A2A, L"NO"},
    {L"popup_no_sel.bmp", 174, 75, 0x6D1B1B, L"NO"},
    {L"VolumeBar_BG.bmp", 312, 50, 0x263238, L""},
    {L"vol_gage_11.bmp", 22, 42, 0x4FC3F7, L""},
};

// Home-view buttons of the default launcher entries: normal, pressed and
// disabled pictures.
struct Button {
  // A file name stem; the look's suffix and ".bmp" are added when the button is written.
  const wchar_t* name;
  const wchar_t* label;
  uint32_t rgb;
};
const Button kButtons[] = {
    {L"btn_navi", L"NAVI", 0x1565C0},   {L"btn_call", L"CALL", 0x2E7D32},   {L"btn_dmb", L"TV", 0x6A1B9A},
    {L"btn_media", L"MEDIA", 0xEF6C00}, {L"btn_setup", L"SETUP", 0x455A64},
};

// The television player's pictures (under "\Residentflash\Programs\Images").
const Picture kPlayerPictures[] = {
    {L"dmb\\mainbg.bmp", 800, 480, 0x101820, L""},
    {L"dmb\\channel_list_bg.bmp", 286, 342, 0x22303C, L""},
    {L"dmb\\wait.bmp", 514, 342, 0x303030, L"PLEASE WAIT"},
    {L"dmb\\nochannel.bmp", 514, 342, 0x303030, L"NO CHANNEL"},
    {L"dmb\\channel_receive.bmp", 514, 342, 0x303030, L"RECEIVING"},
    {L"dmb\\channel_search_img.bmp", 514, 342, 0x303030, L"SEARCHING"},
    {L"dmb\\channel_list_sel_bar.bmp", 265, 36, 0x1565C0, L""},
    {L"dmb\\vol_mute.bmp", 84, 74, 0x8E3B3B, L"MUTE"},
    {L"exit_button.bmp", 73, 42, 0x9E2A2A, L"EXIT"},
    {L"exit_button_over.bmp", 73, 42, 0x6D1B1B, L"EXIT"},
    {L"dmb\\channel_list_up_but_nor.bmp", 269, 48, 0x37474F, L"PAGE UP"},
    {L"dmb\\channel_list_up_but_sel.bmp", 269, 48, 0x263238, L"PAGE UP"},
    {L"dmb\\channel_list_down_but_nor.bmp", 269, 48, 0x37474F, L"PAGE DOWN"},
    {L"dmb\\channel_list_down_but_sel.bmp", 269, 48, 0x263238, L"PAGE DOWN"},
    {L"dmb\\channel_down_but_nor.bmp", 82, 74, 0x37474F, L"CH+"},
    {L"dmb\\channel_down_but_sel.bmp", 82, 74, 0x263238, L"CH+"},
    {L"dmb\\channel_up_but_nor.bmp", 82, 74, 0x37474F, L"CH-"},
    {L"dmb\\channel_up_but_sel.bmp", 82, 74, 0x263238, L"CH-"},
    {L"dmb\\vol_down_but_nor.bmp", 82, 74, 0x37474F, L"VOL-"},
    {L"dmb\\vol_down_but_sel.bmp", 82, 74, 0x263238, L"VOL-"},
    // The player draws the volume number in the lower part of this button
    // (from 26 pixels down): the label keeps to the band above it.
    {L"dmb\\vol_nor.bmp", 84, 74, 0x37474F, L"VOL", 26},
    {L"dmb\\vol_sel.bmp", 84, 74, 0x263238, L"VOL", 26},
    {L"dmb\\vol_up_but_nor.bmp", 82, 74, 0x37474F, L"VOL+"},
    {L"dmb\\vol_up_but_sel.bmp", 82, 74, 0x263238, L"VOL+"},
    {L"dmb\\channel_search_but_nor.bmp", 137, 74, 0x37474F, L"SEARCH"},
    {L"dmb\\channel_search_but_sel.bmp", 137, 74, 0x263238, L"SEARCH"},
    {L"dmb\\pip_but_nor.bmp", 137, 74, 0x37474F, L"PIP"},
    {L"dmb\\pip_but_sel.bmp", 137, 74, 0x263238, L"PIP"},
    {L"dmb\\dmb_icon_nor.bmp", 74, 74, 0x6A1B9A, L"TV"},
    {L"dmb\\dmb_icon_sel.bmp", 74, 74, 0x4A148C, L"TV"},
    {L"dmb\\ant_lvx.bmp", 42, 22, 0x444444, L"x"},
    {L"dmb\\ant_lv0.bmp", 42, 22, 0x4F5F3F, L"0"},
    {L"dmb\\ant_lv1.bmp", 42, 22, 0x56703A, L"1"},
    {L"dmb\\ant_lv2.bmp", 42, 22, 0x5D8236, L"2"},
    {L"dmb\\ant_lv3.bmp", 42, 22, 0x649431, L"3"},
    {L"dmb\\ant_lv4.bmp", 42, 22, 0x6BA62C, L"4"},
    {L"dmb\\ant_lv5.bmp", 42, 22, 0x72B828, L"5"},
    {L"dmb\\ant_lv6.bmp", 42, 22, 0x79CA23, L"6"},
};

// ceFolder is joined to the names as it stands, so it must end with a backslash.
bool write_pictures(const std::wstring& ceFolder, const Picture* pictures, size_t count, std::string* err) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    const Picture& p = pictures[i];
    if (!pl_map_path((ceFolder + p.name).c_str(), &path) ||
        !skin_write_bmp(path, p.w, p.h, p.rgb, p.label, p.labelBottom, p.labelRight)) {
      *err = "cannot write " + (path.empty() ? std::string("a picture") : path);
      return false;
    }
  }
  return true;
}

}  // namespace

// Takes the folder without a trailing backslash and adds it. Names in the table that start with
// "dmb" land in that subfolder.
bool skin_write_player(const std::wstring& ceFolder, std::string* err) {
  return write_pictures(ceFolder + L"\\", kPlayerPictures, std::size(kPlayerPictures), err);
}

// Writes the table's pictures, then three looks for each home button, then the sound, all below
// ceBase, which has no trailing backslash.
bool skin_write_launcher(const std::wstring& ceBase, std::string* err) {
  std::wstring img = ceBase + L"\\Tambor\\Launcher\\res\\Img\\";
  std::wstring snd = ceBase + L"\\Tambor\\Launcher\\res\\Sound\\";
  auto host = [err](const std::wstring& ce, std::string* out) {
    if (pl_map_path(ce.c_str(), out)) return true;
    *err = "cannot map a path under the device root";
    return false;
  };
  if (!write_pictures(img, kLauncherPictures, std::size(kLauncherPictures), err)) return false;
  std::string path;
  for (const Button& b : kButtons) {
    // The pressed look halves each colour channel. The mask drops the bit that the shift moves
    // from one channel into the next: 0x1565C0 shifts to 0x0AB2E0 and is masked to 0x0A3260. The
    // disabled look is one grey for all buttons.
    const struct {
      const wchar_t* suffix;
      uint32_t rgb;
    } looks[] = {{L"_nor.bmp", b.rgb}, {L"_sel.bmp", (b.rgb >> 1) & 0x7F7F7F}, {L"_dis.bmp", 0x616161}};
    for (const auto& look : looks) {
      if (!host(img + b.name + look.suffix, &path) || !skin_write_bmp(path, 150, 150, look.rgb, b.label)) {
        *err = "cannot write " + path;
        return false;
      }
    }
  }
  if (!host(snd + L"CALL_55.WAV", &path) || !skin_write_wav(path, 880, 80)) {
    *err = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace term
