// The reader filter of a media file and its seeking.
#include "file_source.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include "media_log.h"

namespace plm {

FileSource::FileSource() : Filter(CLSID_MediaFileSource) {}

// The player goes first, while the pins and the Filter base still stand: its callbacks hold a bare
// pointer to this object and may run until its thread is joined.
FileSource::~FileSource() { player_.reset(); }

// Until the player is built, fmt belongs to this function, so each failure after a successful open
// closes it; a failed avformat_open_input leaves nothing to close. *out is written only on
// success.
HRESULT FileSource::Open(const std::string& hostPath, const std::wstring& displayPath, ComPtr<FileSource>* out) {
  struct stat st;
  // A directory or a device counts as no file, too.
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    media_log("media: RenderFile: no file %s", utf8(displayPath).c_str());
    return VFW_E_NOT_FOUND;
  }
  AVFormatContext* fmt = nullptr;
  int rc = avformat_open_input(&fmt, hostPath.c_str(), nullptr, nullptr);
  if (rc < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    media_log("media: RenderFile: %s is not a media file that can be read (%s)", utf8(displayPath).c_str(), text);
    return rc == AVERROR_INVALIDDATA ? VFW_E_UNKNOWN_FILE_TYPE : VFW_E_INVALID_FILE_FORMAT;
  }
  rc = find_stream_info(fmt);
  if (rc < 0) {
    media_log("media: RenderFile: %s is damaged: no stream can be read", utf8(displayPath).c_str());
    avformat_close_input(&fmt);
    return VFW_E_INVALID_FILE_FORMAT;
  }
  ComPtr<FileSource> src = ComPtr<FileSource>::adopt(new FileSource);
  describe_source(fmt, &src->desc_);
  int video = -1, audio = -1;
  // d.stream indexes fmt->streams. From here on -1 means that the file has no stream of that kind,
  // or that it was turned down below.
  for (const StreamDesc& d : src->desc_.streams) (d.video ? video : audio) = d.stream;
  // The braces copy both indices, so setting video or audio to -1 inside the loop does not disturb
  // the walk.
  for (int s : {video, audio}) {
    if (s < 0) continue;
    const AVCodecParameters* par = fmt->streams[s]->codecpar;
    // Too large a picture costs the file its video only; the sound still plays. 1280 x 720 is
    // 921,600 pixels and fits, while 1282 x 720 is 923,040 and does not. A width of 0 falls
    // through to the next branch.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && !picture_fits(par->width, par->height)) {
      media_log(
          "media: RenderFile: %s: the video's pictures (%d x %d) are larger than the %lld pixels the terminal "
          "plays",
          utf8(displayPath).c_str(), par->width, par->height, static_cast<long long>(kMaxPicturePixels));
      video = -1;
    } else if (!avcodec_find_decoder(par->codec_id) || (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width <= 0)) {
      media_log("media: RenderFile: %s: the %s stream (%s) cannot be decoded", utf8(displayPath).c_str(),
                par->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "sound", avcodec_get_name(par->codec_id));
      (s == video ? video : audio) = -1;
    }
  }
  if (video < 0 && audio < 0) {
    // Streams turned down in the loop have each logged their reason, so only a file without any
    // still needs a line.
    if (src->desc_.streams.empty())
      media_log("media: RenderFile: %s holds no video or sound stream", utf8(displayPath).c_str());
    avformat_close_input(&fmt);
    return VFW_E_UNSUPPORTED_STREAM;
  }
  // Only streams that survived get a pin. The pin takes its name from the description, and
  // DecoderFor finds the description again by that name.
  for (const StreamDesc& d : src->desc_.streams) {
    if (d.stream != video && d.stream != audio) continue;
    Pin* pin = src->AddPin(d.pinName.c_str(), PINDIR_OUTPUT);
    pin->SetMediaType(d.type);
  }
  // The callbacks take a bare pointer, not a ComPtr: a counted one would make the filter and its
  // player keep each other alive for good.
  FileSource* self = src.get();
  // From here the player owns fmt and closes it.
  src->player_ = std::make_unique<FilePlayer>(
      fmt, video, audio, [self](LONG code, LONG_PTR p1, LONG_PTR p2) { self->NotifyEvent(code, p1, p2); });
  src->player_->SetCuedCallback([self] { self->StateReached(); });
  *out = src;
  return S_OK;
}

// Leaves *out untouched when it refuses.
HRESULT FileSource::QueryOther(REFIID iid, void** out) {
  if (iid != IID_IMediaSeeking) return E_NOINTERFACE;
  return hand_out(static_cast<IMediaSeeking*>(this), out);
}

std::wstring FileSource::DecoderFor(IPin* pin) {
  for (size_t i = 0; i < PinCount(); i++) {
    Pin* p = PinAt(i);
    // The cast matters: Pin and IPin pointers to one object may differ in value, so both sides are
    // compared as IPin. A pin of another filter matches nothing and gets the empty name.
    if (static_cast<IPin*>(p) != pin) continue;
    for (const StreamDesc& d : desc_.streams)
      if (d.pinName == p->Name()) return d.decoderName;
  }
  return L"";
}

// Takes the first video and the first audio sink found behind any pin; a kind that is not
// connected stays null. It runs on leaving the stopped state, so that connections made while
// stopped are picked up, and not between pause and run.
void FileSource::ConnectSinks() {
  ComPtr<IPlVideoSink> video;
  ComPtr<IPlAudioSink> audio;
  for (size_t i = 0; i < PinCount(); i++) {
    Pin* p = PinAt(i);
    if (!video) video = DownstreamVideoSink(p);
    if (!audio) audio = DownstreamAudioSink(p);
  }
  player_->SetSinks(video, audio);
}

HRESULT FileSource::OnStop(FILTER_STATE) {
  player_->Stop();
  return S_OK;
}

HRESULT FileSource::OnPause(FILTER_STATE from) {
  if (from == State_Stopped) ConnectSinks();
  player_->Pause();
  return S_OK;
}

HRESULT FileSource::OnRun(FILTER_STATE from, REFERENCE_TIME) {
  if (from == State_Stopped) ConnectSinks();
  player_->Run();
  return S_OK;
}

bool FileSource::OnStateReached() { return player_->Cued(); }

// ---- IMediaSeeking ------------------------------------------------------------------------

HRESULT FileSource::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  // The same test guards SetPositions, so a file without these flags answers a seek with
  // E_NOTIMPL.
  if (player_->CanSeek())
    *caps |= AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards;
  return S_OK;
}

// Cuts *caps down to what this file can do: S_OK if nothing was lost, S_FALSE if some is left,
// E_FAIL if none. Asking for absolute seeking and duration on a file that cannot seek leaves the
// duration and gives S_FALSE.
HRESULT FileSource::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  DWORD mine = 0;
  GetCapabilities(&mine);
  DWORD asked = *caps;
  *caps &= mine;
  if (*caps == asked) return S_OK;
  return *caps ? S_FALSE : E_FAIL;
}

HRESULT FileSource::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FileSource::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT FileSource::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT FileSource::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

// Nothing is stored: TIME_FORMAT_NONE is accepted too, but GetTimeFormat goes on answering media
// time.
HRESULT FileSource::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_NONE ? S_OK : E_INVALIDARG;
}

HRESULT FileSource::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  *duration = player_->Duration();
  return S_OK;
}

HRESULT FileSource::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  *stop = player_->StopTime();
  return S_OK;
}

HRESULT FileSource::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  *current = player_->Position();
  return S_OK;
}

HRESULT FileSource::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                      const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  // A null format stands for the current one, which is media time, so the only conversion there is
  // copies the value.
  bool toMedia = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME;
  bool fromMedia = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME;
  if (!toMedia || !fromMedia) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

HRESULT FileSource::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  DWORD how = currentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopHow = stopFlags & AM_SEEKING_PositioningBitsMask;
  // Both checks come before any change, so a refused call leaves position and stop time as they
  // were.
  if ((how != AM_SEEKING_NoPositioning && !current) || (stopHow != AM_SEEKING_NoPositioning && !stop)) return E_POINTER;
  if (how != AM_SEEKING_NoPositioning && !player_->CanSeek()) return E_NOTIMPL;
  REFERENCE_TIME now = player_->Position();
  REFERENCE_TIME target = now;
  if (how == AM_SEEKING_AbsolutePositioning) target = *current;
  // With the film at 5 s, a relative 2 s gives a target of 7 s. An incremental current position is
  // treated the same way.
  if (how == AM_SEEKING_RelativePositioning || how == AM_SEEKING_IncrementalPositioning) target = now + *current;
  if (stopHow != AM_SEEKING_NoPositioning) {
    REFERENCE_TIME s = *stop;
    if (stopHow == AM_SEEKING_RelativePositioning) s = player_->StopTime() + *stop;
    // Incremental counts from the new target, relative from the old stop time: with a target of 7
    // s, an incremental stop of 3 s lies at 10 s.
    if (stopHow == AM_SEEKING_IncrementalPositioning) s = target + *stop;
    player_->SetStopTime(s);
    if (stopFlags & AM_SEEKING_ReturnTime) *stop = player_->StopTime();
  }
  HRESULT hr = S_OK;
  if (how != AM_SEEKING_NoPositioning) {
    // Must precede the seek: the cue can be reported from the player's thread before Seek returns.
    StateChanging();
    hr = player_->Seek(target);
    // Covers a picture that is already cued when Seek returns.
    if (player_->Cued()) StateReached();
    // Read back from the player rather than copied from target: a failed seek leaves the film
    // where it was, and one past the end stops at the end.
    if (currentFlags & AM_SEEKING_ReturnTime) *current = player_->Position();
  }
  return hr;
}

// Either pointer may be null here; that value is then skipped.
HRESULT FileSource::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) *current = player_->Position();
  if (stop) *stop = player_->StopTime();
  return S_OK;
}

HRESULT FileSource::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) *latest = player_->Duration();
  return S_OK;
}

HRESULT FileSource::SetRate(double rate) { return rate == 1.0 ? S_OK : E_NOTIMPL; }

HRESULT FileSource::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}

HRESULT FileSource::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

}  // namespace plm
