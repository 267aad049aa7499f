/*
 * Fills an item from an MP3 file through the shared tag reader and hands the picture over by way
 * of a temporary file. Load holds one lock from parsing until the reader is cleared, because
 * reader and picture file are common to all items.
 */
#include <mutex>

#include "mp3_tag_reader.h"
#include "sulmet.h"

namespace {

// One tag reader and one picture file serve every item of the process.
std::mutex g_loadLock;

// The second text is used only when the first is empty. A fallback such as "NO TITLE" counts as
// text, so it wins over the ID3v1 field.
void CopyText(wchar_t* dst, const wchar_t* first, const wchar_t* second) {
  const wchar_t* src = first[0] ? first : second;
  wcsncpy(dst, src, SulmetItem::kText - 1);
  dst[SulmetItem::kText - 1] = 0;
}

}  // namespace

SulmetItem::SulmetItem() {
  for (wchar_t* s : {m_szFileName, m_szTitle, m_szArtist, m_szAlbum, m_szTrack, m_szYear, m_szGenre, m_szComment})
    s[0] = 0;
}

SulmetItem::~SulmetItem() = default;

int SulmetItem::Load(const wchar_t* path, int stretch, int width, int height) {
  std::lock_guard<std::mutex> lock(g_loadLock);
  TMp3TagReader& reader = Mp3TagReader();
  if (!reader.ParseFile(path)) {
    reader.ClearTags();
    return 0;
  }
  // Emptied only after a successful parse, so a failed load leaves the item as it was.
  UnLoad();
  CopyText(m_szFileName, path, L"");
  CopyText(m_szTitle, reader.m_szTitle, reader.m_szV1Title);
  CopyText(m_szArtist, reader.m_szArtist, reader.m_szV1Artist);
  CopyText(m_szAlbum, reader.m_szAlbum, reader.m_szV1Album);
  CopyText(m_szYear, reader.m_szYear, reader.m_szV1Year);
  CopyText(m_szGenre, reader.m_szGenre, reader.m_szV1Genre);
  CopyText(m_szComment, reader.m_szV1Comment, L"");
  // A file without an ID3v1 track shows "0".
  wsprintf(m_szTrack, L"%u", reader.m_nV1Track);

  wchar_t picture[MAX_PATH];
  wcscpy(picture, AlbumArtTempFile);
  if (reader.SaveAlbumPicture(picture, MAX_PATH)) m_AlbumImage.Load(picture, stretch, width, height);
  reader.ClearTags();
  return 1;
}

void SulmetItem::UnLoad() {
  for (wchar_t* s : {m_szFileName, m_szTitle, m_szArtist, m_szAlbum, m_szTrack, m_szYear, m_szGenre, m_szComment})
    s[0] = 0;
  m_AlbumImage.UnLoad();
}

void SulmetItem::DrawAlbumImage(HDC hdc, int x, int y) { m_AlbumImage.Draw(hdc, x, y); }
int SulmetItem::GetAlbumImageWidth() { return static_cast<int>(m_AlbumImage.Width()); }
int SulmetItem::GetAlbumImageHeight() { return static_cast<int>(m_AlbumImage.Height()); }
HBITMAP SulmetItem::GetAlbumImageHBitmap() { return m_AlbumImage.GetHBitmap(); }
