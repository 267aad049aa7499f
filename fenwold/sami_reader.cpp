// The SAMI reader: turns "<SYNC Start=...>" blocks of a SAMI file into
// captions of the store. The file is read in pieces of at most 259 bytes (a
// line, or the part of a long line that fits); a tag is recognised only
// within one piece. Text is in the ANSI code page, or UTF-8 when the file
// begins with the UTF-8 byte-order mark.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "caption.h"
#include "sami_color.h"

namespace {

const int kPieceSize = 260;

// What the reader carries from piece to piece.
struct SamiReadState {
  TCaptionInfo* pending = nullptr;  // the caption being collected
  bool seenSync = false;
  int list = 0;
  char text[CAPTION_TEXT_MAX + 1];
  size_t textLen = 0;

  void Append(char c) {
    if (textLen < CAPTION_TEXT_MAX) text[textLen++] = c;  // the rest of a long caption is dropped
  }
};

void Reverse(char* s) {
  size_t n = std::strlen(s);
  for (size_t i = 0; i < n / 2; ++i) {
    char t = s[i];
    s[i] = s[n - 1 - i];
    s[n - 1 - i] = t;
  }
}

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// Trimmed caption text as a new wide string, decoded from codePage. A wide
// string never has more characters than its bytes.
wchar_t* ConvertCaptionText(char* text, UINT codePage) {
  TrimCaptionText(text);
  Reverse(text);
  TrimCaptionText(text);
  Reverse(text);
  const int len = static_cast<int>(std::strlen(text));
  wchar_t* wide = new wchar_t[len + 1];
  int n = len > 0 ? MultiByteToWideChar(codePage, 0, text, len, wide, len) : 0;
  if (n < 0) n = 0;
  wide[n] = L'\0';
  return wide;
}

int ReadStart(const char* digits) {
  long v = std::strtol(digits, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

void TrimCaptionText(char* text) {
  size_t skip = std::strspn(text, " \t\n");
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

int TCaptionStore::LoadSami(const wchar_t* path) {
  FILE* file = _wfopen(path, L"r");
  if (file == nullptr) return 0;
  Clear();
  int found = ReadSami(file);
  std::fclose(file);
  return found;
}

int TCaptionStore::ReadSami(FILE* file) {
  SamiReadState st;
  UINT codePage = CP_ACP;
  auto finish = [&]() {
    st.text[st.textLen] = '\0';
    st.pending->text = ConvertCaptionText(st.text, codePage);
    st.textLen = 0;
    if (st.pending->start < 0)
      FreeCaption(st.pending);
    else
      AddCaption(st.list, st.pending);
    st.pending = nullptr;
  };

  char piece[kPieceSize];
  bool first = true;
  while (std::fgets(piece, kPieceSize, file) != nullptr) {
    const char* p = piece;
    if (first && std::strncmp(piece, kUtf8Mark, 3) == 0) {
      codePage = CP_UTF8;
      p += 3;
    }
    first = false;
    while (*p != '\0') {
      if (*p == '<') {
        const char* from = p;  // where the tag's '>' is searched from
        if (_strnicmp(p, "<SYNC", 5) == 0) {
          from = p + 5;
          const char* start = StrStrNoCase(p + 5, "Start=");
          if (start != nullptr) {
            if (st.pending != nullptr) finish();
            st.pending = new TCaptionInfo{ReadStart(start + 6), nullptr, 0};
            st.seenSync = true;
            from = start + 6;
          }
        } else if (_strnicmp(p, "<br", 3) == 0) {
          st.Append('\n');
        } else if (_strnicmp(p, "<font color=", 12) == 0) {
          if (st.seenSync) {
            st.pending->color = ParseSamiColor(p + 12);
            from = p + 12;
          }
        } else if (_strnicmp(p, "<P Class=", 9) == 0) {
          st.list = _strnicmp(p + 9, "ENCC", 4) == 0 ? 1 : 0;
          from = p + 9;
        }
        const char* close = std::strchr(from, '>');
        if (close != nullptr)
          p = close + 1;
        else
          p = *from != '\0' ? from + 1 : from;  // never past the end of the piece
        continue;
      }
      if (!st.seenSync) {
        ++p;
      } else if (_strnicmp(p, "&nbsp;", 6) == 0) {
        p += 6;
      } else if (_strnicmp(p, "&nbsp", 5) == 0) {
        p += 5;
      } else {
        // Line ends are not caption text ("\r" too: the file is read as
        // bytes, so a "\r\n" line end arrives whole).
        if (*p != '\n' && *p != '\r') st.Append(*p);
        ++p;
      }
    }
  }
  if (!st.seenSync) return 0;
  finish();
  for (TList<TCaptionInfo*>& list : m_lists) list.Sort(CompareCaptionStart);
  return 1;
}
