// The media pre-check: before a graph is built, tells from the file name's
// extension and the file's own headers whether the platform's decoders will
// cope with a file, and whether it is a video.
#pragma once

#include <windows.h>

#include <cstdint>

#define MEDIA_OK 0
#define MEDIA_ERR_FILE 1         // (ASF) cannot be opened or read, or under 4,096 bytes
#define MEDIA_ERR_FORMAT 11      // a format or codec that is not supported
#define MEDIA_ERR_CONTAINER 12   // (AVI) not an AVI file that can be read
#define MEDIA_ERR_FRAMERATE 13   // frame rate above 30
#define MEDIA_ERR_RESOLUTION 14  // more than 721 x 577 pixels (and two AVI data-rate cases)
#define MEDIA_ERR_AVI_INDEX 15   // (AVI) no index, every other check passed
#define MEDIA_ERR_AVC1 16        // (AVI) an MP4 file with an H.264 track under an AVI name
#define MEDIA_ERR_BITRATE 18     // data rate above the limit
#define MEDIA_OK_AC3 19          // (AVI) playable, with AC3 audio

#define MEDIA_MIN_FILE_SIZE 4096
#define MEDIA_MAX_PIXELS (721u * 577u)  // 416,017
#define MEDIA_MAX_FPS 30

// Checks the file at path. Video extensions (avi, divx, mpeg, mpg, mp4, wmv,
// asf; mkv unchecked) set *isVideo = 1 and return their check's code; any
// other extension is audio: ASF, ID3-tagged or Ogg files pass with
// *isVideo = 0, anything else gives MEDIA_ERR_FORMAT and leaves *isVideo.
// A DivX-coded AVI file of the usual layout gets "xvid" written over its
// two codec fields, the one change this check makes to a file.
int CheckMediaFile(const wchar_t* path, int* isVideo);

// The checks by container; each returns a result code above.
int CheckAviFile(const wchar_t* path);
int CheckMpegFile(const wchar_t* path);
int CheckMp4File(const wchar_t* path);
int CheckAsfFile(const wchar_t* path);

// The audio checks: each returns 0 when the file matches, nonzero when it
// does not or cannot be opened or is under 4,096 bytes.
class TAudioChecker {
 public:
  TAudioChecker() = default;
  virtual ~TAudioChecker() = default;
  int CheckAsf(const wchar_t* path);  // begins with the ASF header GUID
  int CheckId3(const wchar_t* path);  // "ID3" at the start or "TAG" 128 bytes before the end
  int CheckOgg(const wchar_t* path);  // begins with "Ogg"
};

// The extension of path: the text after its last '.', "" when none.
const wchar_t* MediaExtension(const wchar_t* path);
