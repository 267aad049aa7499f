// Filter names and media types for the streams of a file.
#include "media_types.h"

#include <cctype>
#include <cstddef>

extern "C" {
#include <libavformat/avformat.h>
}

namespace plm {

namespace {

// Reads the tag from its lowest byte up, the order in which a FOURCC is stored. Each byte must be
// a letter, digit, space, '_' or '-', so 0x34363248 ("H264") passes while a small number such as
// 0x1B fails on its zero bytes.
bool printable_fourcc(uint32_t tag) {
  for (int i = 0; i < 4; i++) {
    // The mask keeps c within 0..255, the range isalnum needs.
    int c = static_cast<int>((tag >> (8 * i)) & 0xFF);
    if (!isalnum(c) && c != ' ' && c != '_' && c != '-') return false;
  }
  return true;
}

// Zeroed memory for a format block, with a typed view of the same address. It comes from
// CoTaskMemAlloc because FreeMediaType releases it later. When memory runs out, both the result
// and the view are null, so callers test before filling it.
template <class T>
BYTE* alloc_format(size_t size, T** view) {
  BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (p) memset(p, 0, size);
  *view = reinterpret_cast<T*>(p);
  return p;
}

// Extra codec bytes travel with the format block, up to a sane size.
size_t extra_size(const AVCodecParameters* par) {
  size_t n = par->extradata && par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0;
  // 0xFFFF is the most that the 16-bit cbSize of WAVEFORMATEX can state. Longer data is dropped
  // whole, since a cut header would be of no use to a decoder.
  return n > 0xFFFF ? 0 : n;
}

std::wstring decoder_name(const AVCodecParameters* par, bool asf) {
  bool video = par->codec_type == AVMEDIA_TYPE_VIDEO;
  // ASF is decided before the codec is looked at, so WMA inside ASF gets the ACM name, not the WMA
  // decoder's.
  if (asf) return video ? L"ASF ICM Handler" : L"ASF ACM Handler";
  switch (par->codec_id) {
    case AV_CODEC_ID_MP3:
      return L"Alchemy MP3 Decoder Filter";
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
      return L"Alchemy WMA Decoder Filter";
    case AV_CODEC_ID_AAC:
      return L"Alchemy MPEG AAC Decoder Filter";
    case AV_CODEC_ID_AC3:
      return L"Alchemy AC3 Decoder Filter";
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
      return L"MPEG Audio Decoder";
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
      return L"MPEG Video Decoder";
    case AV_CODEC_ID_MPEG4:
      return L"MPEG-4 Video Decoder";
    case AV_CODEC_ID_H264:
      return L"H.264 Video Decoder";
    default:
      return video ? L"Video Decoder" : L"Audio Decoder";
  }
}

}  // namespace

// Each stream's type holds a raw pbFormat pointer from stream_media_type; the blocks are released
// here, with the description that holds them.
SourceDesc::~SourceDesc() {
  for (auto& s : streams) FreeMediaType(s.type);
}

// The container's own tag wins if it reads as text; otherwise FFmpeg's RIFF table is searched by
// codec id, which gives 0 for a codec it doesn't list.
DWORD video_fourcc(const AVCodecParameters* par) {
  if (par->codec_tag && printable_fourcc(par->codec_tag)) return par->codec_tag;
  const AVCodecTag* tags[] = {avformat_get_riff_video_tags(), nullptr};
  return av_codec_get_tag(tags, par->codec_id);
}

// The codec id is asked first because a container's tag need not be a wave format: AAC in MP4
// carries the four characters "mp4a", which don't fit 16 bits.
WORD wave_format_tag(const AVCodecParameters* par) {
  switch (par->codec_id) {
    case AV_CODEC_ID_MP3:
      return WAVE_FORMAT_MPEGLAYER3;
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
      return WAVE_FORMAT_MPEG;
    case AV_CODEC_ID_AAC:
      return WAVE_FORMAT_AAC;
    case AV_CODEC_ID_AC3:
      return WAVE_FORMAT_DOLBY_AC3;
    case AV_CODEC_ID_WMAV1:
      return WAVE_FORMAT_WMAUDIO1;
    case AV_CODEC_ID_WMAV2:
      return WAVE_FORMAT_WMAUDIO2;
    default:
      break;
  }
  if (par->codec_tag && par->codec_tag <= 0xFFFF) return static_cast<WORD>(par->codec_tag);
  const AVCodecTag* tags[] = {avformat_get_riff_audio_tags(), nullptr};
  unsigned tag = av_codec_get_tag(tags, par->codec_id);
  return static_cast<WORD>(tag <= 0xFFFF ? tag : 0);
}

// Builds the type with a format block that the caller must free. If the block can't be allocated,
// the major type and subtype are still set, with cbFormat 0 and FORMAT_None.
AM_MEDIA_TYPE stream_media_type(const AVStream* st) {
  const AVCodecParameters* par = st->codecpar;
  AM_MEDIA_TYPE mt{};
  size_t extra = extra_size(par);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    DWORD fourcc = video_fourcc(par);
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = pl_media_subtype(fourcc);
    mt.bTemporalCompression = TRUE;
    VIDEOINFOHEADER vih{};
    vih.dwBitRate = par->bit_rate > 0 && par->bit_rate < 0xFFFFFFFFLL ? static_cast<DWORD>(par->bit_rate) : 0;
    AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // Frame time in 100 ns units, rounded to nearest: 25/1 gives 400000, 30000/1001 gives 333667.
    // With no usable rate it stays 0.
    if (fr.num > 0 && fr.den > 0) vih.AvgTimePerFrame = av_rescale(10000000, fr.den, fr.num);
    vih.rcSource = RECT{0, 0, par->width, par->height};
    vih.rcTarget = vih.rcSource;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = par->width;
    vih.bmiHeader.biHeight = par->height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = fourcc;
    if (par->codec_id == AV_CODEC_ID_MPEG1VIDEO) {
      MPEG1VIDEOINFO* info;
      // bSequenceHeader is the array at the struct's tail, so the extra bytes start inside the
      // struct, not after it. The minimum below keeps the block a whole MPEG1VIDEOINFO when there
      // are few or none.
      size_t size = offsetof(MPEG1VIDEOINFO, bSequenceHeader) + extra;
      if (size < sizeof(MPEG1VIDEOINFO)) size = sizeof(MPEG1VIDEOINFO);
      mt.pbFormat = alloc_format(size, &info);
      if (mt.pbFormat) {
        mt.formattype = FORMAT_MPEGVideo;
        mt.cbFormat = static_cast<ULONG>(size);
        info->hdr = vih;
        info->cbSequenceHeader = static_cast<DWORD>(extra);
        if (extra) memcpy(info->bSequenceHeader, par->extradata, extra);
      }
    } else {
      VIDEOINFOHEADER* info;
      size_t size = sizeof(VIDEOINFOHEADER) + extra;
      mt.pbFormat = alloc_format(size, &info);
      if (mt.pbFormat) {
        mt.formattype = FORMAT_VideoInfo;
        mt.cbFormat = static_cast<ULONG>(size);
        *info = vih;
        // Here biSize also counts the codec bytes behind the header: 10 extra bytes make it 50.
        // The MPEG-1 block leaves it at 40 and states the length in cbSequenceHeader.
        info->bmiHeader.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + extra);
        if (extra) memcpy(mt.pbFormat + sizeof(VIDEOINFOHEADER), par->extradata, extra);
      }
    }
  } else {
    WORD tag = wave_format_tag(par);
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = pl_media_subtype(tag);
    WAVEFORMATEX* wf;
    size_t size = sizeof(WAVEFORMATEX) + extra;
    mt.pbFormat = alloc_format(size, &wf);
    if (mt.pbFormat) {
      mt.formattype = FORMAT_WaveFormatEx;
      mt.cbFormat = static_cast<ULONG>(size);
      wf->wFormatTag = tag;
      wf->nChannels = static_cast<WORD>(par->ch_layout.nb_channels);
      wf->nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
      // Bits to bytes per second: 128000 becomes 16000; an unknown rate stays 0.
      wf->nAvgBytesPerSec = par->bit_rate > 0 ? static_cast<DWORD>(par->bit_rate / 8) : 0;
      wf->nBlockAlign = static_cast<WORD>(par->block_align);
      wf->wBitsPerSample = static_cast<WORD>(par->bits_per_coded_sample);
      wf->cbSize = static_cast<WORD>(extra);
      if (extra) memcpy(mt.pbFormat + sizeof(WAVEFORMATEX), par->extradata, extra);
    }
  }
  if (!mt.pbFormat) mt.formattype = FORMAT_None;
  return mt;
}

// Picks at most one video and one audio stream, names the reader by container, then appends a
// StreamDesc for each. Entries already in out are kept.
void describe_source(AVFormatContext* fmt, SourceDesc* out) {
  std::string container = fmt->iformat && fmt->iformat->name ? fmt->iformat->name : "";
  // FFmpeg names the MP4 demuxer with a comma-separated list beginning "mov", hence the prefix
  // test.
  bool avi = container == "avi", asf = container == "asf", mp4 = container.rfind("mov", 0) == 0;
  bool mpeg = container == "mpeg" || container == "mpegvideo", mp3 = container == "mp3";
  int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A still picture carried in a tag (an MP3's album picture) is no video.
  if (video >= 0 && (fmt->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    video = -1;
    for (unsigned i = 0; i < fmt->nb_streams && video < 0; i++)
      if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
          !(fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        video = static_cast<int>(i);
  }
  // Passing the video stream makes FFmpeg prefer audio of the same program, which matters when a
  // file holds several.
  int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, video >= 0 ? video : -1, nullptr, 0);
  if (audio < 0) audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  bool mpeg1 = video >= 0 && fmt->streams[video]->codecpar->codec_id == AV_CODEC_ID_MPEG1VIDEO;

  if (avi) {
    out->readerName = L"Alchemy AVI Demux Filter";
  } else if (asf) {
    out->readerName = L"WM ASF Reader";
  } else if (mp4) {
    out->readerName = L"Alchemy MPEG-4 Demux Filter";
  } else if (mp3 || (mpeg && (mpeg1 || video < 0))) {
    // MPEG data without video also lands here; MPEG-2 video fails the mpeg1 test and goes on to
    // the program stream name.
    out->readerName = L"MPEG-I Stream Splitter";
  } else if (mpeg) {
    out->readerName = L"Alchemy Program Stream Demux Filter";
  } else {
    out->readerName = L"Media Demux Filter";
  }
  // Video comes before audio whatever their order in the file; a negative index means no such
  // stream.
  for (int index : {video, audio}) {
    if (index < 0) continue;
    const AVStream* st = fmt->streams[index];
    StreamDesc d;
    d.stream = index;
    d.video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const wchar_t* kind = d.video ? L"Video" : L"Audio";
    // AVI and ASF readers number their pins by stream.
    if (avi) {
      // The number is the stream's index in the file, not a count of pins: audio at index 2
      // becomes "Audio 2" even as the second entry.
      d.pinName = std::wstring(kind) + L" " + std::to_wstring(index);
    } else if (asf) {
      d.pinName = std::wstring(L"Raw ") + kind + L" " + std::to_wstring(index);
    } else {
      d.pinName = kind;
    }
    d.decoderName = decoder_name(st->codecpar, asf);
    d.type = stream_media_type(st);
    out->streams.push_back(std::move(d));
  }
}

}  // namespace plm
