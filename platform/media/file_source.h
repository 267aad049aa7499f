// The reader filter of a media file: opens it with libavformat, offers one
// output pin for its first video and first audio stream (names and media
// types from media_types.h), runs the file's decoder thread (FilePlayer)
// and answers IMediaSeeking for the graph.
#pragma once

#include <memory>

#include "file_player.h"
#include "media_filter.h"
#include "media_types.h"

namespace plm {

// {E436EBB5-524F-11CE-9F53-0020AF0BA770}
inline constexpr CLSID CLSID_MediaFileSource = {
    0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class FileSource final : public Filter, public IMediaSeeking {
 public:
  // Opens a file by its host path. Failures log one line and answer
  // VFW_E_NOT_FOUND (no such file), VFW_E_UNKNOWN_FILE_TYPE (not media
  // FFmpeg reads), VFW_E_INVALID_FILE_FORMAT (damaged) or
  // VFW_E_UNSUPPORTED_STREAM (no stream that can be decoded).
  static HRESULT Open(const std::string& hostPath, const std::wstring& displayPath, ComPtr<FileSource>* out);
  ~FileSource() override;

  PLM_FILTER_UNKNOWN

  const SourceDesc& Desc() const { return desc_; }
  // The decoder filter name behind an output pin ("" when none).
  std::wstring DecoderFor(IPin* pin);
  FilePlayer& Player() { return *player_; }

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override;
  HRESULT OnStop(FILTER_STATE from) override;
  HRESULT OnPause(FILTER_STATE from) override;
  HRESULT OnRun(FILTER_STATE from, REFERENCE_TIME start) override;
  bool OnStateReached() override;

 private:
  FileSource();
  void ConnectSinks();

  SourceDesc desc_;
  std::unique_ptr<FilePlayer> player_;
};

}  // namespace plm
