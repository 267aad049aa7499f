// The decoder thread of a file (or of any opened AVFormatContext, one over
// a custom AVIOContext too): reads packets with libavformat, decodes the
// video and sound streams, queues at most kMaxQueued decoded pictures and
// shows each on the video renderer when the platform clock reaches its time
// (so time scale and manual mode hold for playback too). The sound is
// decoded at its pace and handed to the audio renderer.
//
// Position is the stream time: while running it advances with the platform
// clock from where the last pause, run or seek left it; paused or stopped it
// holds. At the end of the data, once the clock reaches the end time, the
// player raises EC_COMPLETE once; a read error that does not go away, or a
// decoded picture larger than kMaxPicturePixels, raises EC_ERRORABORT.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "media_decoder.h"
#include "media_filter.h"

struct AVFormatContext;
struct AVPacket;

namespace plm {

class FilePlayer {
 public:
  static constexpr size_t kMaxQueued = 8;
  using Notify = std::function<void(LONG code, LONG_PTR param1, LONG_PTR param2)>;

  // Takes the opened file (closed by the destructor); videoStream or
  // audioStream may be -1. The thread starts idle (stopped).
  FilePlayer(AVFormatContext* fmt, int videoStream, int audioStream, Notify notify);
  // Stops and joins the thread, frees every queued picture.
  ~FilePlayer();
  FilePlayer(const FilePlayer&) = delete;
  FilePlayer& operator=(const FilePlayer&) = delete;

  // Where pictures and sound go (set before the first pause or run).
  void SetSinks(ComPtr<IPlVideoSink> video, ComPtr<IPlAudioSink> audio);
  // State changes. Stop returns once the thread has stopped showing and
  // notifying (a graph may then let its filters go).
  void Stop();
  void Pause();
  void Run();
  // True once the first picture after a pause or seek is shown (or there is
  // no picture to wait for).
  bool Cued();
  void SetCuedCallback(std::function<void()> cued);

  REFERENCE_TIME Position();
  REFERENCE_TIME Duration();
  REFERENCE_TIME StopTime();
  void SetStopTime(REFERENCE_TIME stop);
  bool CanSeek();
  // Moves to target (clamped to 0..end); queued pictures are dropped and the
  // picture due at target (the last not past it, the last picture of all at
  // the end) is cued, decoded from the key picture before it in every
  // container. E_FAIL when the reader could not move: the film then stays
  // where it was.
  HRESULT Seek(REFERENCE_TIME target);

  // Largest number of pictures ever queued; pictures dropped as late (benchmarks).
  size_t MaxQueued();
  uint64_t Dropped();

 private:
  struct Queued {
    AVFrame* frame;
    REFERENCE_TIME time;
  };
  enum class Mode { Stopped, Paused, Running };

  void ThreadMain();
  // Reads and decodes one packet; false when the reader has nothing yet
  // (EAGAIN from a live source).
  bool ReadOne();
  // The stream time now, and the same held within 0..end.
  REFERENCE_TIME ClockLocked(uint64_t nowMs);
  REFERENCE_TIME PositionLocked(uint64_t nowMs);
  REFERENCE_TIME EndLocked();
  REFERENCE_TIME FrameTime(const AVFrame* f, int stream);
  void ClearQueueLocked();
  // The reader placed at stream time to (an error of libavformat below 0).
  int SeekReader(REFERENCE_TIME to);
  // Reads on to the first key picture of the video and returns its time:
  // LLONG_MAX when the data ends first, LLONG_MIN when none is near.
  REFERENCE_TIME FirstKeyPictureTime();
  // Places the reader where decoding reaches the picture due at target.
  int SeekToKeyBefore(REFERENCE_TIME target);
  // Drops what is queued and places the reader for target, to show the
  // picture due there (toEnd: the last picture); below 0: it could not move.
  int MoveTo(REFERENCE_TIME target, bool toEnd);
  // Where the data of an index of every packet ends (0: no such index).
  REFERENCE_TIME IndexedLength();
  void SetCuedLocked();

  AVFormatContext* fmt_;
  int video_, audio_;
  Notify notify_;
  Decoder videoDec_, audioDec_;
  AVPacket* packet_ = nullptr;
  REFERENCE_TIME start_ = 0;      // the file's first time stamp
  REFERENCE_TIME duration_ = 0;   // 0 when the file does not tell
  REFERENCE_TIME frameTime_ = 0;  // one picture's time

  std::mutex io_;  // the reader and decoders (held while reading one packet, and by Seek)
  std::mutex m_;   // everything below
  std::condition_variable idle_;
  Mode mode_ = Mode::Stopped;
  bool quit_ = false;
  bool busy_ = false;  // the thread works outside m_ (reading, showing, notifying)
  REFERENCE_TIME base_ = 0;
  uint64_t runStartMs_ = 0;
  REFERENCE_TIME stop_ = -1;  // -1: the end of the file
  std::deque<Queued> queue_;
  REFERENCE_TIME discardBefore_ = 0;
  REFERENCE_TIME lastRead_ = 0;
  REFERENCE_TIME lastPicture_ = 0;
  REFERENCE_TIME dataEnd_ = 0;  // the end of the last packet read
  Queued held_{nullptr, 0};     // the last picture decoded before a seek's target
  bool eof_ = false;
  bool cued_ = false;
  bool complete_ = false;
  int readErrors_ = 0;
  size_t maxQueued_ = 0;
  uint64_t dropped_ = 0;
  ComPtr<IPlVideoSink> videoSink_;
  ComPtr<IPlAudioSink> audioSink_;
  std::function<void()> onCued_;
  HANDLE wake_;
  std::thread thread_;
};

}  // namespace plm
