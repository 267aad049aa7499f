// What a media file looks like as filters: the name its reader takes in the
// graph, and for its first video and first audio stream the output pin's
// name, its media type (the real codec code, bit rate and wave format tag)
// and the decoder filter placed behind it. Names follow the platform's
// filters as programs look them up ("Alchemy AVI Demux Filter" with pins
// "Video 0" and "Audio 1", "ASF ICM Handler" ...).
#pragma once

#include <string>
#include <vector>

#include "pl_dshow.h"

struct AVFormatContext;
struct AVCodecParameters;
struct AVStream;

namespace plm {

struct StreamDesc {
  int stream = -1;  // index in the file
  bool video = false;
  std::wstring pinName;
  std::wstring decoderName;  // the decoder filter behind the pin
  AM_MEDIA_TYPE type{};      // owned; freed by ~SourceDesc
};

struct SourceDesc {
  SourceDesc() = default;
  SourceDesc(const SourceDesc&) = delete;
  SourceDesc& operator=(const SourceDesc&) = delete;
  ~SourceDesc();
  std::wstring readerName;
  std::vector<StreamDesc> streams;  // video first when there is one
};

// Describes an opened file (streams already probed).
void describe_source(AVFormatContext* fmt, SourceDesc* out);

// The media type of one stream: MEDIATYPE_Video with FORMAT_VideoInfo
// (FORMAT_MPEGVideo for MPEG-1 video), or MEDIATYPE_Audio with
// FORMAT_WaveFormatEx; the format block is CoTaskMemAlloc'd.
AM_MEDIA_TYPE stream_media_type(const AVStream* st);

// The four-character code of a video stream (its own tag when it has a
// printable one, else the usual AVI code of its codec); 0 when none.
DWORD video_fourcc(const AVCodecParameters* par);
// The wave format tag of a sound stream (0x55 MP3, 0x50 MPEG audio, 0xFF
// AAC, 0x161 WMA, 0x2000 AC3 ...).
WORD wave_format_tag(const AVCodecParameters* par);

}  // namespace plm
