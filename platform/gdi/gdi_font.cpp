// Fonts: LOGFONT -> installed font (fontconfig) -> FreeType face at a pixel
// size, with a glyph cache. Realised faces are shared by every font of the
// same description and kept for the process, so that a program that makes
// and deletes its font on every paint does not reload the font file.
#include "gdi_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace gdi {

// Turns a LOGFONT into a sized FreeType face and draws text with it. dcFace asks realise for the
// face once per font object; realise maps the name to a family, lets matchFile pick a file, and
// keeps the result in the library's map. Measuring and drawing then go through FontFace::glyph,
// which renders a character on first use and caches its coverage and advance. The library lock
// guards the map and the making of faces, while each face's own lock guards its glyphs.
struct Glyph {
  int width = 0, height = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> coverage;
};

struct FontFace {
  std::mutex lock;
  FT_Face face = nullptr;
  bool antialias = true;
  bool emboldenSynth = false;
  bool italicSynth = false;
  bool underline = false;
  bool strikeOut = false;
  FaceMetrics m{};
  std::unordered_map<wchar_t, Glyph> glyphs;
  const Glyph& glyph(wchar_t c);
};

namespace {

constexpr int kDefaultCellHeight = 16;

struct Library {
  std::mutex lock;
  FT_Library ft = nullptr;
  bool failed = false;
  // Keyed by family, height, bold, italic, antialiasing, underline and strike-out. A null entry
  // records that no file could be opened for that description.
  std::map<std::tuple<std::string, int, int, bool, bool, bool, bool>, FontFace*> faces;
};

Library& library() {
  static Library* l = new Library;
  return *l;
}

// The font file fontconfig offers for a family, preferring Korean coverage.
bool matchFile(const std::string& family, bool bold, bool italic, std::string* file, int* index, bool* isBold,
               bool* isItalic) {
  FcPattern* pat = FcPatternCreate();
  if (!family.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ko"));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // fontconfig needs both substitutions done before FcFontMatch. The match is the nearest font,
  // not an exact one, so the family, weight and slant are only wishes.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!match) return false;
  FcChar8* path = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
  // path points into match, so the name is copied out before the pattern is destroyed. The file's
  // real weight and slant are reported back so that realise knows which style it has to imitate.
  if (ok) {
    *file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    *isBold = weight >= FC_WEIGHT_DEMIBOLD;
    *isItalic = slant != FC_SLANT_ROMAN;
  }
  FcPatternDestroy(match);
  return ok;
}

FontFace* realise(const LOGFONT& lf) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  // A failed start is remembered, so it is neither retried nor logged again.
  if (lib.failed) return nullptr;
  if (!lib.ft) {
    if (FT_Init_FreeType(&lib.ft) != 0 || !FcInit()) {
      lib.failed = true;
      log("font: cannot start FreeType or fontconfig");
      return nullptr;
    }
    atexit(FcFini);  // lets fontconfig free its configuration at exit
    // The device's fonts never change while a program runs: no rescan every
    // 30 s, which rebuilds fontconfig's configuration and loses memory each time.
    FcConfigSetRescanInterval(nullptr, 0);
  }
  // A name may fill the whole array without a terminator, hence the bounded length.
  std::wstring faceName(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
  // mapFace takes the settings lock while the library lock is held, so code holding the settings
  // lock must not call into here.
  std::string family = faceName.empty() ? mapFace(L"모리스_으뜸b") : mapFace(faceName);
  bool bold = lf.lfWeight >= FW_SEMIBOLD;
  bool italic = lf.lfItalic != 0;
  bool aa = lf.lfQuality == ANTIALIASED_QUALITY || lf.lfQuality == CLEARTYPE_QUALITY ||
            lf.lfQuality == CLEARTYPE_COMPAT_QUALITY;
  // The sign is kept in the key: 16 and -16 ask for different sizes.
  int height = lf.lfHeight == 0 ? kDefaultCellHeight : lf.lfHeight;
  auto key =
      std::make_tuple(family, height, static_cast<int>(bold), italic, aa, lf.lfUnderline != 0, lf.lfStrikeOut != 0);
  auto it = lib.faces.find(key);
  if (it != lib.faces.end()) return it->second;

  std::string file;
  int index = 0;
  bool fileBold = false, fileItalic = false;
  FT_Face face = nullptr;
  if (!matchFile(family, bold, italic, &file, &index, &fileBold, &fileItalic) ||
      FT_New_Face(lib.ft, file.c_str(), index, &face) != 0) {
    log("font: no font file for \"%s\"", family.c_str());
    // Caching the failure spares later fonts of this description another search and log line.
    lib.faces[key] = nullptr;
    return nullptr;
  }
  // Windows sizes: a negative height is the em size, a positive one the
  // cell (ascent + descent, from the font's Windows metrics).
  int upem = face->units_per_EM ? face->units_per_EM : 1000;
  int asc = face->ascender, desc = -face->descender;
  // A font without an OS/2 table, or with a zero Windows ascent, keeps the ascender and descender
  // taken above.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->usWinAscent) {
    asc = os2->usWinAscent;
    desc = os2->usWinDescent;
  }
  // Keeps the division below from meeting zero.
  if (asc + desc <= 0) asc = upem, desc = 0;
  // With upem 1000, asc 900 and desc 300, height 16 gives 16 * 1000 / 1200 = 13.3, so 13 pixels
  // per em; height -16 gives 16 directly.
  int ppem = height < 0 ? -height : std::max(1, static_cast<int>(std::lround(double(height) * upem / (asc + desc))));
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
  auto* f = new FontFace;
  f->face = face;
  f->antialias = aa;
  // Bold is imitated only when the file found isn't bold itself, or the strokes would be thickened
  // twice.
  f->emboldenSynth = bold && !fileBold;
  f->italicSynth = italic && !fileItalic;
  f->underline = lf.lfUnderline != 0;
  f->strikeOut = lf.lfStrikeOut != 0;
  f->m.ascent = static_cast<int>(std::lround(double(asc) * ppem / upem));
  f->m.descent = static_cast<int>(std::lround(double(desc) * ppem / upem));
  // Rounding must not change the cell height that was asked for. In the example the ascent is
  // 11.7, rounded to 12, and the descent becomes 16 - 12 = 4.
  if (height > 0) f->m.descent = std::max(0, height - f->m.ascent);
  f->m.height = f->m.ascent + f->m.descent;
  f->m.maxWidth = static_cast<int>((face->size->metrics.max_advance + 63) >> 6);
  lib.faces[key] = f;
  // Needs the pixel size and the style flags already set, because this glyph stays in the cache.
  // The face's own lock isn't needed: no other thread can get the face before the library lock is
  // released.
  f->m.aveWidth = f->glyph(L'x').advance;
  return f;
}

}  // namespace

const Glyph& FontFace::glyph(wchar_t c) {
  auto it = glyphs.find(c);
  if (it != glyphs.end()) return it->second;
  // The empty entry goes in first, so a glyph that fails to load or render stays cached with no
  // size and no advance. References into an unordered_map survive later insertions, so callers may
  // keep g while others are added.
  Glyph& g = glyphs[c];
  if (c < 0x20) return g;  // control characters draw nothing and take no room
  FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
  FT_Int32 flags = antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
  if (FT_Load_Glyph(face, index, flags) != 0) return g;
  // Slanting and thickening work on the outline, so they come before rendering; thickening can
  // also widen the advance, which is read afterwards.
  if (italicSynth) FT_GlyphSlot_Oblique(face->glyph);
  if (emboldenSynth) FT_GlyphSlot_Embolden(face->glyph);
  if (FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return g;
  const FT_Bitmap& bm = face->glyph->bitmap;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  g.left = face->glyph->bitmap_left;
  g.top = face->glyph->bitmap_top;
  // FreeType advances are in 1/64 pixel; adding 32 rounds to nearest, so 672 (10.5 pixels) becomes
  // 11.
  g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
  g.coverage.resize(static_cast<size_t>(g.width) * g.height);
  for (int y = 0; y < g.height; y++) {
    const uint8_t* row = bm.buffer + static_cast<intptr_t>(y) * bm.pitch;
    for (int x = 0; x < g.width; x++) {
      // Mono bitmaps hold eight pixels a byte, leftmost in the high bit: x = 10 is bit 5 of
      // row[1]. They are widened to 0 or 255 so that drawing handles one format.
      uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) : row[x];
      g.coverage[static_cast<size_t>(y) * g.width + x] = v;
    }
  }
  return g;
}

LOGFONT systemLogFont() {
  LOGFONT lf{};
  lf.lfHeight = kDefaultCellHeight;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, L"System");
  return lf;
}

void releaseFace(FontFace*) {}  // faces are shared and live for the process

FontFace* dcFace(Dc& dc) {
  Font& f = dc.font ? *dc.font : *std::static_pointer_cast<Font>(find(stock(SYSTEM_FONT)));
  // Two threads may both find null here; realise hands both the one cached face.
  FontFace* face = f.face.load();
  if (!face) {
    face = realise(f.lf);
    f.face = face;
  }
  return face;
}

// No lock is needed, as m is written only in realise, before the face is handed out.
FaceMetrics metrics(FontFace* face) { return face->m; }

int textWidth(FontFace* face, const wchar_t* text, int count) {
  std::lock_guard<std::mutex> g(face->lock);
  int w = 0;
  // These are the same advances drawLine moves its pen by, so measured and drawn widths agree.
  for (int i = 0; i < count; i++) w += face->glyph(text[i]).advance;
  return w;
}

void charWidths(FontFace* face, const wchar_t* text, int count, int* widths) {
  std::lock_guard<std::mutex> g(face->lock);
  for (int i = 0; i < count; i++) widths[i] = face->glyph(text[i]).advance;
}

void drawLine(const Surface& s, FontFace* face, int x, int y, const wchar_t* text, int count, uint32_t colour,
              const Rect& clip) {
  Rect c = clip.intersect(bounds(s));
  if (c.empty()) return;
  std::lock_guard<std::mutex> lock(face->lock);
  int baseline = y + face->m.ascent;
  int pen = x;
  for (int i = 0; i < count; i++) {
    const Glyph& g = face->glyph(text[i]);
    // FreeType's top counts upwards from the baseline, while y grows downwards.
    int gx = pen + g.left, gy = baseline - g.top;
    // Only the visible part is walked. With gx = -3 and a clip starting at 0, the first coverage
    // read is cov[3].
    Rect r = Rect{gx, gy, gx + g.width, gy + g.height}.intersect(c);
    for (int yy = r.top; yy < r.bottom; yy++) {
      const uint8_t* cov = g.coverage.data() + static_cast<size_t>(yy - gy) * g.width;
      uint32_t* dp = s.row(yy);
      for (int xx = r.left; xx < r.right; xx++)
        if (uint8_t a = cov[xx - gx]) dp[xx] = blend(dp[xx], colour, a);
    }
    // The pen moves on even for a glyph that is clipped away, which keeps later glyphs and the
    // underline's length right.
    pen += g.advance;
  }
  // One pixel up to a line height of 31, two from 32.
  int thick = std::max(1, face->m.height / 16);
  if (face->underline) fill(s, Rect{x, baseline + 1, pen, baseline + 1 + thick}.intersect(c), colour);
  if (face->strikeOut) {
    int sy = baseline - face->m.ascent / 3;
    fill(s, Rect{x, sy, pen, sy + thick}.intersect(c), colour);
  }
}

}  // namespace gdi
