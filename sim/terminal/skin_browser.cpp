// The media browser's skin pictures, drawn by our own code at the sizes the
// browser places them: PNG files under the player's folder ("Images\Common"
// and "Images\Open"), plain shapes and labels so that every part of the
// browser is recognisable on the screen.
#include "skin_browser.h"

#include <windows.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pl_platform.h"
#include "sample_film.h"
#include "term_draw.h"

namespace term {
namespace {

constexpr uint32_t kClear = 0xFF00FF;  // painted where a picture is to be see-through

// A triangle pointing up (dir -1), down (1) or right (2), filled row by row.
void Triangle(HDC dc, int l, int t, int w, int h, int dir, uint32_t rgb) {
  if (dir == 2) {
    for (int x = 0; x < w; ++x) {
      int half = (h / 2) * (w - x) / w;
      fill_box(dc, l + x, t + h / 2 - half, l + x + 1, t + h / 2 + half + 1, rgb);
    }
    return;
  }
  for (int y = 0; y < h; ++y) {
    int row = dir < 0 ? y : h - 1 - y;
    int half = (w / 2) * row / h;
    fill_box(dc, l + w / 2 - half, t + y, l + w / 2 + half + 1, t + y + 1, rgb);
  }
}

void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// The picture as PNG bytes (RGBA; kClear pixels see-through). Empty on failure.
std::vector<uint8_t> EncodePng(int w, int h, const uint32_t* px) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  if (info && !setjmp(png_jmpbuf(png))) {
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t p = px[y * w + x] & 0xFFFFFF;
        uint8_t* o = &row[static_cast<size_t>(x) * 4];
        o[0] = static_cast<uint8_t>(p >> 16);
        o[1] = static_cast<uint8_t>(p >> 8);
        o[2] = static_cast<uint8_t>(p);
        o[3] = p == kClear ? 0 : 255;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  } else {
    out.clear();
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

bool PutFile(const std::wstring& ce, const std::vector<uint8_t>& bytes) {
  std::string host;
  if (bytes.empty() || !pl_map_path(ce.c_str(), &host)) return false;
  FILE* f = std::fopen(host.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Draws a w x h picture with draw (on a see-through ground); its PNG bytes.
std::vector<uint8_t> Draw(int w, int h, const std::function<void(HDC)>& draw) {
  DibCanvas canvas(w, h);
  if (!canvas.ok()) return {};
  fill_box(canvas.dc(), 0, 0, w, h, kClear);
  draw(canvas.dc());
  return EncodePng(w, h, canvas.bits());
}

bool Picture(const std::wstring& ce, int w, int h, const std::function<void(HDC)>& draw) {
  return PutFile(ce, Draw(w, h, draw));
}

// A 51 x 51 icon: a coloured tile with a symbol.
std::function<void(HDC)> Icon(uint32_t tile, const wchar_t* symbol, uint32_t ink) {
  return [=](HDC dc) {
    fill_box(dc, 3, 3, 48, 48, tile);
    draw_label(dc, symbol, RECT{3, 3, 48, 48}, 26, colour_ref(ink));
  };
}

// A folder: a tab over a body.
std::function<void(HDC)> Folder(uint32_t body) {
  return [=](HDC dc) {
    fill_box(dc, 4, 8, 22, 14, body);
    fill_box(dc, 4, 13, 47, 44, body);
    fill_box(dc, 4, 13, 47, 15, 0xFFFFFF);
  };
}

// A 28 x 24 button picture: an arrow, or a cross.
std::function<void(HDC)> Arrow(int dir, uint32_t ink) {
  return [=](HDC dc) {
    if (dir == 2)
      Triangle(dc, 6, 0, 18, 24, 2, ink);
    else
      Triangle(dc, 2, 3, 24, 18, dir, ink);
  };
}

std::function<void(HDC)> Cross(uint32_t ink) {
  return [=](HDC dc) {
    for (int i = 0; i < 20; ++i) {
      fill_box(dc, 4 + i, 2 + i, 7 + i, 4 + i, ink);
      fill_box(dc, 21 - i, 2 + i, 24 - i, 4 + i, ink);
    }
  };
}

// A landscape: sky, sea or hills, a sun and a caption.
std::function<void(HDC)> Scene(int w, int h, uint32_t sky, uint32_t ground, const wchar_t* caption) {
  return [=](HDC dc) {
    fill_box(dc, 0, 0, w, h * 3 / 5, sky);
    fill_box(dc, 0, h * 3 / 5, w, h, ground);
    fill_box(dc, w * 3 / 4 - h / 10, h / 6, w * 3 / 4 + h / 10, h / 6 + h / 5, 0xFFD54F);
    draw_label(dc, caption, RECT{0, h * 3 / 5, w, h}, h / 8, colour_ref(0xFFFFFF));
  };
}

void Put32(std::string* out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

// An MP3 file of a few silent MPEG-1 layer III frames whose ID3v2.3 tag has
// a title, an artist, an album and a front-cover PNG picture.
std::vector<uint8_t> SongWithCover(const std::string& title, const std::vector<uint8_t>& cover) {
  auto frame = [](const char* id, const std::string& body) {
    std::string f = id;
    Put32(&f, static_cast<uint32_t>(body.size()));
    f += std::string(2, '\0');
    return f + body;
  };
  auto text = [](const std::string& t) { return std::string(1, '\0') + t; };
  std::string apic = std::string(1, '\0') + "image/png" + std::string(1, '\0') + '\x03' + std::string(1, '\0') +
                     std::string(cover.begin(), cover.end());
  std::string frames = frame("TIT2", text(title)) + frame("TPE1", text("Terminal")) +
                       frame("TALB", text("Terminal Samples")) + frame("APIC", apic);
  uint32_t n = static_cast<uint32_t>(frames.size());
  std::string file = "ID3";
  file += '\x03';
  file += std::string(2, '\0');
  for (int shift : {21, 14, 7, 0}) file += static_cast<char>((n >> shift) & 0x7F);
  file += frames;
  for (int i = 0; i < 40; ++i) {  // 128 kbit/s, 44.1 kHz: 417-byte frames
    std::string fr(417, '\0');
    fr[0] = '\xFF';
    fr[1] = '\xFB';
    fr[2] = '\x90';
    fr[3] = '\x44';
    file += fr;
  }
  return std::vector<uint8_t>(file.begin(), file.end());
}

}  // namespace

bool skin_write_media_samples(std::string* err) {
  const std::wstring photos = L"\\SDMMC\\Media\\Photos";
  CreateDirectory(photos.c_str(), nullptr);
  std::vector<uint8_t> cover = Draw(160, 160, [](HDC dc) {
    fill_box(dc, 0, 0, 160, 160, 0x5E35B1);
    draw_label(dc, L"♪ SAMPLE", RECT{0, 0, 160, 160}, 24, colour_ref(0xFFFFFF));
  });
  bool ok = PutFile(photos + L"\\Harbour.png", Draw(640, 400, Scene(640, 400, 0x64B5F6, 0x1565C0, L"HARBOUR"))) &&
            PutFile(photos + L"\\Hills.png", Draw(480, 360, Scene(480, 360, 0xFFCC80, 0x558B2F, L"HILLS"))) &&
            PutFile(L"\\SDMMC\\Media\\Album Song.mp3", SongWithCover("Album Song", cover));
  if (!ok) {
    *err = "cannot write the media player's sample files";
    return false;
  }
  return sample_film_make(L"\\SDMMC\\Media\\Night Drive", err);
}

bool skin_write_browser(const std::wstring& ceFolder, std::string* err) {
  const std::wstring common = ceFolder + L"\\Images\\Common\\", open = ceFolder + L"\\Images\\Open\\";
  const uint32_t ink = 0xFFFFFF, pressedInk = 0xFFB74D;
  struct Item {
    std::wstring path;
    int w, h;
    std::function<void(HDC)> draw;
  };
  const Item items[] = {
      {common + L"bk.png", 800, 480, [](HDC dc) { fill_box(dc, 0, 0, 800, 480, 0x263238); }},
      // Title strip (the folder path and the page) over the six-row list.
      {open + L"list-bk.png", 696, 456,
       [](HDC dc) {
         fill_box(dc, 0, 0, 696, 456, 0xECEFF1);
         fill_box(dc, 1, 4, 695, 68, 0xCFD8DC);
         for (int r = 1; r < 6; ++r) fill_box(dc, 1, 68 + 64 * r, 695, 69 + 64 * r, 0xB0BEC5);
       }},
      {open + L"menubar.png", 70, 456, [](HDC dc) { fill_box(dc, 0, 0, 70, 456, 0x37474F); }},
      {open + L"실행.png", 694, 64, [](HDC dc) { fill_box(dc, 0, 0, 694, 64, 0x1565C0); }},
      {open + L"음표아이콘.png", 51, 51, Icon(0x6A1B9A, L"♪", ink)},
      {open + L"음표아이콘-p.png", 51, 51, Icon(0xCE93D8, L"♪", 0x4A148C)},
      {open + L"비디오파일-1.png", 51, 51, Icon(0x00695C, L"▶", ink)},
      {open + L"비디오파일-1p.png", 51, 51, Icon(0x80CBC4, L"▶", 0x004D40)},
      {open + L"폴더파일-n.png", 51, 51, Folder(0xF9A825)},
      {open + L"폴더파일-p.png", 51, 51, Folder(0xFFE082)},
      {open + L"전단계-n.png", 51, 51, Icon(0x455A64, L"..", ink)},
      {open + L"전단계-p.png", 51, 51, Icon(0x263238, L"..", pressedInk)},
      {open + L"전단계-d.png", 51, 51, Icon(0xB0BEC5, L"..", 0xECEFF1)},
      {open + L"다음.png", 28, 24, Arrow(2, ink)},
      {open + L"다음-p.png", 28, 24, Arrow(2, pressedInk)},
      {open + L"아래로.png", 28, 24, Arrow(1, ink)},
      {open + L"아래로-p.png", 28, 24, Arrow(1, pressedInk)},
      {open + L"위로.png", 28, 24, Arrow(-1, ink)},
      {open + L"위로-p.png", 28, 24, Arrow(-1, pressedInk)},
      {common + L"x-n.png", 28, 24, Cross(ink)},
      {common + L"x-p.png", 28, 24, Cross(pressedInk)},
  };
  for (const std::wstring& dir : {ceFolder + L"\\Images", common, open})
    CreateDirectory(dir.substr(0, dir.back() == L'\\' ? dir.size() - 1 : dir.size()).c_str(), nullptr);
  for (const Item& item : items) {
    if (!Picture(item.path, item.w, item.h, item.draw)) {
      std::string host;
      pl_map_path(item.path.c_str(), &host);
      *err = "cannot write " + host;
      return false;
    }
  }
  return true;
}

}  // namespace term
