// The terminal's sound: waveOut volume, wave input and PlaySound (pl_wave.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "drv_state.h"
#include "drv_wav_file.h"
#include "pl_platform.h"
#include "pl_text.h"
#include "pl_wave.h"

namespace {

// Keeps the output volume in state shared between programs, records from a simulated input and
// turns PlaySound into a log line and a wait. Each open input has a worker thread: callers queue
// buffers and start or reset, while the worker fills the buffers by the platform clock under the
// device's lock. The order of calls is open, prepare, add, start, reset, close. A handle is
// honoured only while it is in the set of open devices.
constexpr DWORD kDefaultVolume = 0xC8C8C8C8;  // level 8

std::string narrow(LPCWSTR w) {
  std::string s;
  for (; w && *w; ++w) s += *w < 0x80 ? static_cast<char>(*w) : '?';
  return s;
}

// The file at a host path as a PCM WAV file (drv_wav_file.h).
bool read_wav(const std::string& hostPath, drv::WavFile* out) {
  // A file that cannot be opened gives an empty string, which wav_parse refuses as too short, so
  // it needs no check of its own.
  std::ifstream f(hostPath, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return drv::wav_parse(all, out);
}

// ---- wave input --------------------------------------------------------------
struct WaveIn {
  WAVEFORMATEX format{};
  HANDLE event = nullptr;
  std::mutex lock;
  HANDLE wake = nullptr;  // auto-reset: a buffer, a start, a reset or the close came
  // Holds pointers to the caller's headers, not copies, so a header and its data must stay in
  // place until WHDR_DONE is set.
  std::deque<LPWAVEHDR> queue;
  bool started = false;
  bool stop = false;
  std::thread worker;
  std::string source;  // sample data of the configured file, when its format fits
  size_t sourcePos = 0;
  uint64_t sample = 0;     // tone phase
  uint64_t startMs = 0;    // platform clock at waveInStart
  uint64_t delivered = 0;  // bytes the converter has given since then
};

std::mutex g_devices_lock;
std::set<WaveIn*> g_devices;

// Compares the handle with the open devices before anything dereferences it, so a closed or
// invented handle gives nullptr.
WaveIn* device_of(HWAVEIN h) {
  std::lock_guard<std::mutex> g(g_devices_lock);
  auto* d = reinterpret_cast<WaveIn*>(h);
  return g_devices.count(d) ? d : nullptr;
}

// Writes n bytes of the configured file, looped, or else of a 440 Hz sine at half amplitude. The
// position and phase stay in the device, so the sound runs on from one buffer to the next. The
// caller holds d->lock.
void produce(WaveIn* d, char* out, DWORD n) {
  if (!d->source.empty()) {
    for (DWORD i = 0; i < n; ++i) {
      out[i] = d->source[d->sourcePos];
      d->sourcePos = (d->sourcePos + 1) % d->source.size();
    }
    return;
  }
  const WAVEFORMATEX& f = d->format;
  DWORD frame = f.nBlockAlign ? f.nBlockAlign : 1;
  for (DWORD i = 0; i + frame <= n; i += frame, ++d->sample) {
    double v = std::sin(2 * M_PI * 440.0 * static_cast<double>(d->sample) / f.nSamplesPerSec) * 0.5;
    for (WORD c = 0; c < f.nChannels; ++c) {
      if (f.wBitsPerSample == 8) {
        // 8-bit PCM is unsigned around 128: the peaks 0.5 and -0.5 become 191 and 64. 16-bit PCM
        // is signed, and 0.5 becomes 16383.
        out[i + c] = static_cast<char>(static_cast<uint8_t>(128 + v * 127));
      } else {
        auto s = static_cast<int16_t>(v * 32767);
        std::memcpy(out + i + c * 2, &s, 2);
      }
    }
  }
}

// The converter runs on its own clock, as a sound card's does: from
// waveInStart on, every byte due by the platform clock is in the queued
// buffers, however late the thread that copies them runs. Bytes due while no
// buffer is queued are lost (an overrun, as on the device). Under d->lock.
void deliver_due(WaveIn* d) {
  if (!d->started) return;
  const WAVEFORMATEX& f = d->format;
  const DWORD frame = std::max<DWORD>(1, f.nBlockAlign);
  // Multiplies before dividing to keep precision, then rounds down to whole frames. At 22050 bytes
  // per second and 2-byte frames, 30 ms give 661 bytes, cut to 660.
  uint64_t due = (pl_clock_now_ms() - d->startMs) * f.nAvgBytesPerSec / 1000 / frame * frame;
  while (d->delivered < due && !d->queue.empty()) {
    LPWAVEHDR h = d->queue.front();
    // Takes the smaller of what is due and what still fits, so one buffer may fill over several
    // passes and one pass may fill several buffers.
    DWORD n = static_cast<DWORD>(std::min<uint64_t>(due - d->delivered, h->dwBufferLength - h->dwBytesRecorded));
    produce(d, h->lpData + h->dwBytesRecorded, n);
    h->dwBytesRecorded += n;
    d->delivered += n;
    if (h->dwBytesRecorded >= h->dwBufferLength) {
      d->queue.pop_front();
      h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      // Signalled after the flags change, so a program woken by the event finds WHDR_DONE already
      // set.
      if (d->event) SetEvent(d->event);
    }
  }
  // Without this jump, the next buffer to be queued would be filled at once with the whole
  // backlog.
  if (d->queue.empty()) d->delivered = due;
}

// Copies what the converter has given every 50 ms of terminal time while a
// buffer waits; sleeps until the next call otherwise.
void record(WaveIn* d) {
  for (;;) {
    bool busy;
    {
      std::lock_guard<std::mutex> g(d->lock);
      if (d->stop) return;
      deliver_due(d);
      busy = d->started && !d->queue.empty();
    }
    // Waits with the lock released, or no caller could add a buffer or stop the device. A signal
    // that arrives between the unlock and the wait is kept by the event, so it is not missed.
    WaitForSingleObject(d->wake, busy ? 50 : INFINITE);
  }
}

}  // namespace

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD volume) {
  if (hwo) return MMSYSERR_INVALHANDLE;
  drv::TermState* s = drv::term_state();
  if (!s) return MMSYSERR_ERROR;
  // The value is stored before its flag, so another program that sees volumeSet does not read the
  // zero of a new file.
  s->volume = volume;
  s->volumeSet = 1;
  char b[40];
  std::snprintf(b, sizeof b, "waveOut volume 0x%08X", volume);
  drv::log_line("sound", b);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD volume) {
  if (hwo) return MMSYSERR_INVALHANDLE;
  if (!volume) return MMSYSERR_INVALPARAM;
  // Falls back to the default, and still succeeds, when no volume was ever set or the shared state
  // cannot be mapped.
  drv::TermState* s = drv::term_state();
  *volume = s && s->volumeSet ? s->volume.load() : kDefaultVolume;
  return MMSYSERR_NOERROR;
}

UINT waveInGetNumDevs(void) { return 1; }

MMRESULT waveInOpen(HWAVEIN* phwi, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
  if (!phwi || !format) return MMSYSERR_INVALPARAM;
  if (device != 0 && device != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  if ((flags & 0x00070000) != CALLBACK_NULL && (flags & 0x00070000) != CALLBACK_EVENT) return MMSYSERR_INVALFLAG;
  const WAVEFORMATEX& f = *format;
  // The later arithmetic rests on this check: a nonzero rate and a matching block size let produce
  // and deliver_due divide and step by frames.
  if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 2 ||
      (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 192000 ||
      f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8 || f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign)
    return WAVERR_BADFORMAT;
  auto* d = new WaveIn;
  d->format = f;
  d->format.cbSize = 0;
  if ((flags & 0x00070000) == CALLBACK_EVENT) d->event = reinterpret_cast<HANDLE>(callback);
  auto settings = drv::read_settings("wavein");
  drv::WavFile file;
  // Nothing converts samples, so the file must match the requested channels, bits and rate
  // exactly. Otherwise source stays empty and produce falls back to the tone, without an error.
  if (settings.count("file") && read_wav(drv::setting_path(settings["file"]), &file) &&
      file.format.nChannels == f.nChannels && file.format.wBitsPerSample == f.wBitsPerSample &&
      file.format.nSamplesPerSec == f.nSamplesPerSec && !file.data.empty())
    d->source = file.data;
  d->wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!d->wake) {
    delete d;
    return MMSYSERR_NOMEM;
  }
  // Started once the fields it reads are set. The worker finds the device not started and sleeps
  // until the first wake.
  d->worker = std::thread(record, d);
  {
    std::lock_guard<std::mutex> g(g_devices_lock);
    g_devices.insert(d);
  }
  *phwi = reinterpret_cast<HWAVEIN>(d);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR hdr, UINT size) {
  if (!device_of(hwi)) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof(WAVEHDR) || !hdr->lpData) return MMSYSERR_INVALPARAM;
  hdr->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR hdr, UINT size) {
  if (!device_of(hwi)) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  // A queued header is still being written to by the worker, so it must come back through
  // completion or waveInReset first.
  if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  hdr->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR hdr, UINT size) {
  WaveIn* d = device_of(hwi);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  std::lock_guard<std::mutex> g(d->lock);
  hdr->dwBytesRecorded = 0;
  hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  d->queue.push_back(hdr);
  // The worker may be in an endless wait because the queue was empty.
  SetEvent(d->wake);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN hwi) {
  WaveIn* d = device_of(hwi);
  if (!d) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> g(d->lock);
  // A repeated start while running must leave the clock alone, or the bytes counted so far would
  // no longer match the elapsed time.
  if (!d->started) {
    d->startMs = pl_clock_now_ms();
    d->delivered = 0;
  }
  d->started = true;
  SetEvent(d->wake);
  drv::log_line("sound", "waveIn start " + std::to_string(d->format.nSamplesPerSec) + " Hz " +
                             std::to_string(d->format.wBitsPerSample) + " bit " + std::to_string(d->format.nChannels) +
                             (d->source.empty() ? " ch (tone)" : " ch (file)"));
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi) {
  WaveIn* d = device_of(hwi);
  if (!d) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> g(d->lock);
  deliver_due(d);  // what the converter gave up to now is kept
  d->started = false;
  // Buffers come back as done even when partly filled or empty; dwBytesRecorded tells how much of
  // each is valid.
  for (LPWAVEHDR h : d->queue) h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  bool any = !d->queue.empty();
  d->queue.clear();
  if (any && d->event) SetEvent(d->event);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi) {
  WaveIn* d = device_of(hwi);
  if (!d) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> g(d->lock);
    // The caller has to empty the queue with waveInReset before closing; after this refusal the
    // device keeps working.
    if (!d->queue.empty()) return WAVERR_STILLPLAYING;
    d->stop = true;
    SetEvent(d->wake);
  }
  {
    std::lock_guard<std::mutex> g(g_devices_lock);
    // Taken out of the set before the join and delete, so that later calls with this handle fail
    // in device_of.
    g_devices.erase(d);
  }
  // Joined with no lock held, since the worker needs d->lock to see stop. The event is closed only
  // after that, because the worker may still be waiting on it.
  d->worker.join();
  CloseHandle(d->wake);
  delete d;
  return MMSYSERR_NOERROR;
}

BOOL PlaySound(LPCWSTR sound, HMODULE, DWORD flags) {
  if (!sound) return TRUE;  // stops an asynchronous sound: nothing plays on
  std::string host;
  drv::WavFile wav;
  if (!pl_map_path(sound, &host) || !read_wav(host, &wav)) {
    drv::log_line("sound", "play " + narrow(sound) + " failed: no PCM WAV file");
    return FALSE;
  }
  DWORD ms = drv::wav_play_ms(wav);
  bool async = flags & SND_ASYNC;
  drv::log_line("sound", "play " + narrow(sound) + " " + std::to_string(ms) + " ms " + (async ? "async" : "sync"));
  // An asynchronous play returns at once; a synchronous one lasts as long
  // as the sound.
  if (async) return TRUE;
  // The calling thread is held for the sound's length, as a synchronous play would hold it.
  Sleep(ms);
  return TRUE;
}
