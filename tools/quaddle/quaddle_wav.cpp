// The "WAV" group: record the default wave input into "wavrec.wav" and play
// it back, the buttons disabled until the recording's or playback's time
// has passed.
#include "quaddle_wav.h"

#include <cstring>
#include <new>

#include "quaddle_dlg.h"
#include "quaddle_resource.h"
#include "quaddle_text.h"

namespace {

constexpr int kDefaultSeconds = 5;
// Longest recording: the whole of it is held in memory and the dialog waits
// for it.
constexpr int kMaxSeconds = 600;
constexpr size_t kSecondsText = 20;

// Writes one part of the file; logs line on failure.
bool WritePart(HANDLE file, const void* data, DWORD size, LPCWSTR line) {
  DWORD put = 0;
  if (WriteFile(file, data, size, &put, nullptr) && put == size) return true;
  NKDbgPrintfW(L"%s", line);
  return false;
}

void PutU32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

WAVEFORMATEX QuaddleRecordingFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = 11025;
  f.nAvgBytesPerSec = 22050;
  f.nBlockAlign = 2;
  f.wBitsPerSample = 16;
  f.cbSize = 0;
  return f;
}

int WriteWaveFile(LPCWSTR path, const WAVEFORMATEX* format, DWORD dataLength, const void* data) {
  HANDLE file =
      CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    NKDbgPrintfW(L"Error opening %s. Error code = 0x%08x\n", path, static_cast<unsigned>(GetLastError()));
    return 1;
  }
  const DWORD formatSize = 18 + format->cbSize;
  BYTE riff[12], fmt[8], dataHeader[8];
  std::memcpy(riff, "RIFF", 4);
  PutU32(riff + 4, dataLength + 38 + format->cbSize);
  std::memcpy(riff + 8, "WAVE", 4);
  std::memcpy(fmt, "fmt ", 4);
  PutU32(fmt + 4, formatSize);
  std::memcpy(dataHeader, "data", 4);
  PutU32(dataHeader + 4, dataLength);
  // The extra bytes of a format beyond its record follow it in memory.
  bool ok = WritePart(file, riff, sizeof riff, L"Error writing file header\r\n") &&
            WritePart(file, fmt, sizeof fmt, L"Error writing wave header\r\n") &&
            WritePart(file, format, formatSize, L"Error writing wave format\r\n") &&
            WritePart(file, dataHeader, sizeof dataHeader, L"Error writing PCM data header\r\n") &&
            WritePart(file, data, dataLength, L"Error writing PCM data\r\n");
  CloseHandle(file);
  return ok ? 0 : 1;
}

MMRESULT RecordWaveBuffer(WAVEHDR* header, UINT device, const WAVEFORMATEX* format, DWORD ms) {
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!done) {
    NKDbgPrintfW(L"Unable to create completion event\r\n");
    return 7;
  }
  HWAVEIN in = nullptr;
  MMRESULT mr = waveInOpen(&in, device, format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT);
  if (mr != MMSYSERR_NOERROR) {
    NKDbgPrintfW(L"waveInOpen failed. mr=%08x\r\n", mr);
    CloseHandle(done);
    return mr;
  }
  MMRESULT first = waveInPrepareHeader(in, header, sizeof *header);
  if (first != MMSYSERR_NOERROR) {
    NKDbgPrintfW(L"waveInPrepareHeader failed. mr=%08x\r\n", first);
  } else {
    first = waveInAddBuffer(in, header, sizeof *header);
    if (first != MMSYSERR_NOERROR) {
      NKDbgPrintfW(L"waveInAddBuffer failed. mr=%08x\r\n", first);
    } else {
      NKDbgPrintfW(L"Starting capture...\r\n");
      first = waveInStart(in);
      if (first != MMSYSERR_NOERROR) NKDbgPrintfW(L"waveInStart failed. mr=%08x\r\n", first);
    }
  }
  if (first == MMSYSERR_NOERROR) {
    if (WaitForSingleObject(done, ms + 1000) == WAIT_TIMEOUT) {
      NKDbgPrintfW(L"Timeout waiting for capture to complete, writing partialy file.\r\n");
      MMRESULT r = waveInReset(in);
      if (r != MMSYSERR_NOERROR) NKDbgPrintfW(L"warning: waveInReset failed. mr=%08x\r\n", r);
    }
    MMRESULT r = waveInUnprepareHeader(in, header, sizeof *header);
    if (r != MMSYSERR_NOERROR) NKDbgPrintfW(L"waveInUnprepareHeader failed. mr=%08x\r\n", r);
  } else {
    // A buffer left queued would be written into after this call returned.
    waveInReset(in);
  }
  MMRESULT closed = waveInClose(in);
  if (closed != MMSYSERR_NOERROR) NKDbgPrintfW(L"warning: waveInClose failed. mr=%08x\r\n", closed);
  CloseHandle(done);
  return first != MMSYSERR_NOERROR ? first : closed;
}

MMRESULT RecordWave(LPCWSTR path, UINT device, const WAVEFORMATEX* format, DWORD ms) {
  uint64_t size64 = static_cast<uint64_t>(ms) * format->nAvgBytesPerSec / 1000;
  if (format->nBlockAlign) size64 += size64 % format->nBlockAlign;
  DWORD size = static_cast<DWORD>(size64);
  NKDbgPrintfW(L"Recording %5d ms to \"%s\": %c%02d %5dHz (%8d bytes)\r\n", static_cast<int>(ms), path,
               format->nChannels == 2 ? L'S' : L'M', format->wBitsPerSample, static_cast<int>(format->nSamplesPerSec),
               static_cast<int>(size));
  char* buffer = size64 <= 0xFFFFFF00u ? new (std::nothrow) char[size ? size : 1] : nullptr;
  if (!buffer) {
    NKDbgPrintfW(L"Unable to allocate %d bytes for %d ms of audio data\r\n", static_cast<int>(size),
                 static_cast<int>(ms));
    return 7;
  }
  WAVEHDR header{};
  header.lpData = buffer;
  header.dwBufferLength = size;
  MMRESULT mr = RecordWaveBuffer(&header, device, format, ms);
  if (mr != MMSYSERR_NOERROR) {
    NKDbgPrintfW(L"RecordWaveBuffer failed. mr=%08x\r\n", mr);
  } else {
    NKDbgPrintfW(L"Capture completed. Writing %s\r\n", path);
    DWORD recorded = header.dwBytesRecorded < size ? header.dwBytesRecorded : size;
    mr = static_cast<MMRESULT>(WriteWaveFile(path, format, recorded, buffer));
    if (mr != MMSYSERR_NOERROR) NKDbgPrintfW(L"WriteWaveFile failed. mr=%08x\r\n", mr);
  }
  delete[] buffer;
  return mr;
}

// ---- the dialog's buttons --------------------------------------------------------

void CFactoryTestDlg::OnWavRecord() {
  int seconds = std::atoi(NarrowFit(ItemText(IDC_WAV_SECONDS), kSecondsText).c_str());
  if (seconds <= 0) seconds = kDefaultSeconds;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  m_nRecordSeconds = seconds;
  // The box shows the length recorded: a longer one held to the most, none
  // or no number the default.
  CString shown;
  shown.Format(L"%d", seconds);
  SetDlgItemText(IDC_WAV_SECONDS, shown);
  DWORD ms = static_cast<DWORD>(seconds) * 1000;
  EnableItem(IDC_WAV_PLAY, FALSE);
  EnableItem(IDC_WAV_RECORD, FALSE);
  // The recording holds this thread: the length and the disabled buttons
  // are painted now, not after it.
  for (int id : {IDC_WAV_SECONDS, IDC_WAV_PLAY, IDC_WAV_RECORD}) ::UpdateWindow(::GetDlgItem(m_hWnd, id));
  SetTimer(IDT_RECORD_END, ms);
  WAVEFORMATEX format = QuaddleRecordingFormat();
  RecordWave(TestRecordingFile, WAVE_MAPPER, &format, ms);
}

void CFactoryTestDlg::OnWavPlay() {
  PlaySound(TestRecordingFile, nullptr, SND_ASYNC | SND_FILENAME);
  EnableItem(IDC_WAV_PLAY, FALSE);
  EnableItem(IDC_WAV_RECORD, FALSE);
  // Before any recording the buttons come back after the default length.
  int seconds = m_nRecordSeconds > 0 ? m_nRecordSeconds : kDefaultSeconds;
  SetTimer(IDT_PLAY_END, static_cast<UINT>(seconds) * 1000);
}
