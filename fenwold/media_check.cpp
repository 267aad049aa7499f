// The pre-check's dispatch by extension, and the audio checks.
#include <cstring>

#include "media_check.h"
#include "media_file.h"

namespace {

// Opens an audio file for the checks (read-only, others may write) and
// reads its first bytes; false when it cannot or is under 4,096 bytes.
bool OpenAudio(const wchar_t* path, TMediaFile& file, BYTE* head, DWORD n) {
  return file.Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE) && file.Size() >= MEDIA_MIN_FILE_SIZE &&
         file.ReadAt(0, head, n);
}

}  // namespace

const wchar_t* MediaExtension(const wchar_t* path) {
  const wchar_t* dot = wcsrchr(path, L'.');
  return dot != nullptr ? dot + 1 : L"";
}

int TAudioChecker::CheckAsf(const wchar_t* path) {
  TMediaFile file;
  BYTE head[4];
  return OpenAudio(path, file, head, 4) && std::memcmp(head, kAsfMagic, 4) == 0 ? 0 : 1;
}

int TAudioChecker::CheckId3(const wchar_t* path) {
  TMediaFile file;
  BYTE head[3];
  if (!OpenAudio(path, file, head, 3)) return 1;
  if (std::memcmp(head, "ID3", 3) == 0) return 0;
  BYTE tag[3];
  return file.ReadAt(file.Size() - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0 ? 0 : 1;
}

int TAudioChecker::CheckOgg(const wchar_t* path) {
  TMediaFile file;
  BYTE head[3];
  return OpenAudio(path, file, head, 3) && std::memcmp(head, "Ogg", 3) == 0 ? 0 : 1;
}

int CheckMediaFile(const wchar_t* path, int* isVideo) {
  const wchar_t* ext = MediaExtension(path);
  int result;
  if (_wcsicmp(ext, L"avi") == 0 || _wcsicmp(ext, L"divx") == 0)
    result = CheckAviFile(path);
  else if (_wcsicmp(ext, L"mpeg") == 0 || _wcsicmp(ext, L"mpg") == 0)
    result = CheckMpegFile(path);
  else if (_wcsicmp(ext, L"mp4") == 0)
    result = CheckMp4File(path);
  else if (_wcsicmp(ext, L"wmv") == 0 || _wcsicmp(ext, L"asf") == 0)
    result = CheckAsfFile(path);
  else if (_wcsicmp(ext, L"mkv") == 0)
    result = MEDIA_OK;
  else
    result = -1;
  if (result >= 0) {
    *isVideo = 1;
    return result;
  }

  // Any other extension is audio: ASF (WMA), ID3-tagged or Ogg files pass.
  // An MP3 without tags and a WAV file are refused.
  TAudioChecker audio;
  if (audio.CheckAsf(path) == 0 || audio.CheckId3(path) == 0 || audio.CheckOgg(path) == 0) {
    *isVideo = 0;
    return MEDIA_OK;
  }
  return MEDIA_ERR_FORMAT;
}
