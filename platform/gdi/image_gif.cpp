// GIF decoder through giflib: the first frame on its logical screen, with
// the frame's transparent colour as alpha 0, delivered row by row as giflib
// reads them (interlaced frames in their own row order); the screen's rows
// outside the frame come first, in the fill colour.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "image_decode.h"

namespace gdi {
namespace {

// Feeds giflib from a memory buffer and passes the first frame to a sink as full-width screen
// rows. The Reader is the cursor that giflib's read callback advances, so records can only be
// taken in file order. The decoder walks them, remembering a transparent index from extensions
// ahead of the frame, and stops at the first image. There it checks sizes, announces the header,
// sends the rows the frame doesn't touch and then the frame's own. Once the file is open, every
// outcome leaves through the single close at the end.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Near the end of the data it returns fewer bytes than asked, which giflib takes as a read error;
// pos never passes size.
int readBytes(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  size_t left = r->size - r->pos;
  size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
  if (take) memcpy(buf, r->data + r->pos, take);
  r->pos += take;
  return static_cast<int>(take);
}

std::string gifError(int code) {
  const char* s = GifErrorString(code);
  return std::string("bad GIF data: ") + (s ? s : "unknown error");
}

}  // namespace

bool decodeGif(const uint8_t* data, size_t size, PixelSink* sink, std::string* error) {
  Reader reader{data, size, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&reader, readBytes, &code);
  if (!gif) {
    *error = gifError(code);
    return false;
  }
  // -1 matches no colour index, so without a transparent colour the table below stays opaque.
  int transparent = -1;
  bool done = false;
  bool ok = false;
  while (!done) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      *error = gifError(gif->Error);
      break;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int ext;
      GifByteType* block;
      if (DGifGetExtension(gif, &ext, &block) == GIF_ERROR) {
        *error = gifError(gif->Error);
        break;
      }
      while (block) {
        // giflib puts the block's length in block[0], so the flags are at 1 and the transparent
        // index at 4; a length of at least 4 makes both readable.
        if (ext == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          *error = gifError(gif->Error);
          // The break leaves only the inner loop; done ends the record loop as well.
          done = true;
          break;
        }
        ext = 0;  // only the first block carries the control data
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      done = true;
      if (DGifGetImageDesc(gif) == GIF_ERROR) {
        *error = gifError(gif->Error);
        break;
      }
      const GifImageDesc& desc = gif->Image;
      // A logical screen side given as zero falls back to the frame's own.
      int sw = gif->SWidth > 0 ? gif->SWidth : desc.Width;
      int sh = gif->SHeight > 0 ? gif->SHeight : desc.Height;
      if (!imageSizeAllowed(sw, sh, error) || !imageSizeAllowed(desc.Width, desc.Height, error)) break;
      const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
      if (!map || map->ColorCount <= 0) {
        *error = "bad GIF data: no colour table";
        break;
      }
      uint32_t fill = transparent >= 0 ? 0 : 0xFF000000;
      ImageHeader header;
      header.width = header.fullWidth = sw;
      header.height = header.fullHeight = sh;
      header.mayHaveAlpha = transparent >= 0;
      if (!sink->begin(header, error)) break;
      if (sink->headerOnly) {
        ok = true;
        break;
      }
      // Each index's pixel: the transparent one and those past the table show the fill.
      uint32_t colours[256];
      // All 256 entries are filled because a decoded index can be any byte, even with a 4-colour
      // table. Past the table's end, entry 0 is referenced merely to stay in bounds and its colour
      // goes unused.
      for (int i = 0; i < 256; i++) {
        const GifColorType& c = map->Colors[i < map->ColorCount ? i : 0];
        colours[i] =
            i == transparent || i >= map->ColorCount ? fill : 0xFF000000u | c.Red << 16 | c.Green << 8 | c.Blue;
      }
      std::vector<GifPixelType> line(desc.Width);
      std::vector<uint32_t> row(sw, fill);
      for (int y = 0; y < sh; y++)
        if (y < desc.Top || y >= desc.Top + desc.Height) sink->put(y, 0, 1, row.data(), sw);
      // Interlaced rows arrive in four passes. For height 10 they are 0, 8, then 4, then 2, 6,
      // then 1, 3, 5, 7, 9, so each row comes once.
      static const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
      int passes = desc.Interlace ? 4 : 1;
      bool failed = false;
      for (int p = 0; p < passes && !failed; p++) {
        for (int y = desc.Interlace ? starts[p] : 0; y < desc.Height; y += desc.Interlace ? steps[p] : 1) {
          if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
            *error = gifError(gif->Error);
            failed = true;
            break;
          }
          int oy = desc.Top + y;
          // Tested after the line is read: giflib hands lines out in sequence, so an off-screen
          // row must still be consumed.
          if (oy < 0 || oy >= sh) continue;
          // Clips the frame to the screen: with sw 100, Left 90 and Width 20, x runs from 0 to 9
          // and fills columns 90 to 99.
          int from = std::max(0, -desc.Left), to = std::min(desc.Width, sw - desc.Left);
          std::fill(row.begin(), row.end(), fill);
          for (int x = from; x < to; x++) row[desc.Left + x] = colours[line[x]];
          sink->put(oy, 0, 1, row.data(), sw);
        }
      }
      // Rows already delivered stay with the sink, but ok remains false and the decode counts as
      // failed.
      if (failed) break;
      ok = true;
    } else if (type == TERMINATE_RECORD_TYPE) {
      *error = "bad GIF data: no picture";
      break;
    }
  }
  DGifCloseFile(gif, &code);
  return ok;
}

}  // namespace gdi
