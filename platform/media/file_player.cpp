// The decoder thread of a file: read, decode, queue, show on time.
#include "file_player.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media_log.h"
#include "pl_kernel.h"
#include "pl_platform.h"

namespace plm {

namespace {

// How far the reader may run ahead of the clock (sound-only files, where no
// picture queue holds it back).
constexpr REFERENCE_TIME kReadAhead = 5000000;  // 0.5 s
constexpr AVRational kRefTime = {1, 10000000};
// How far before a seek's target the reader starts again when the key
// picture it reached lies past the target; doubled on each try.
constexpr REFERENCE_TIME kFirstStepBack = 5000000;  // 0.5 s
// Packets read at most looking for a key picture after a seek.
constexpr int kKeySearchPackets = 4096;
// Time stamps rounded to a whole unit of the container may lie this far
// past the exact time of their picture.
constexpr REFERENCE_TIME kStampSlack = 10000;  // 1 ms
// A length the container states is believed unless the data ends this much
// earlier (a header that lies, a file cut short).
constexpr REFERENCE_TIME kLengthSlack = 10000000;  // 1 s

DWORD ms_until(REFERENCE_TIME delta) {
  if (delta <= 0) return 1;
  REFERENCE_TIME ms = (delta + 9999) / 10000;
  return static_cast<DWORD>(std::min<REFERENCE_TIME>(ms, 60000));
}

}  // namespace

FilePlayer::FilePlayer(AVFormatContext* fmt, int videoStream, int audioStream, Notify notify)
    : fmt_(fmt), video_(videoStream), audio_(audioStream), notify_(std::move(notify)) {
  packet_ = av_packet_alloc();
  if (fmt_->start_time != AV_NOPTS_VALUE) start_ = fmt_->start_time * 10;
  if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) duration_ = fmt_->duration * 10;
  for (unsigned i = 0; i < fmt_->nb_streams; i++)
    if (static_cast<int>(i) != video_ && static_cast<int>(i) != audio_) fmt_->streams[i]->discard = AVDISCARD_ALL;
  frameTime_ = 400000;
  if (video_ >= 0) {
    AVStream* st = fmt_->streams[video_];
    AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (fr.num > 0 && fr.den > 0) frameTime_ = av_rescale(10000000, fr.den, fr.num);
    if (!videoDec_.Open(st->codecpar, st->time_base)) video_ = -1;
  }
  // A file whose index ends far before the length its header states (an
  // AVI claiming 2^31 pictures) lasts as long as its index says.
  REFERENCE_TIME indexed = IndexedLength();
  if (indexed > 0 && duration_ > indexed + kLengthSlack) {
    media_log("media: the file states %lld ms but holds %lld ms", static_cast<long long>(duration_ / 10000),
              static_cast<long long>(indexed / 10000));
    duration_ = indexed;
  }
  if (audio_ >= 0) {
    AVStream* st = fmt_->streams[audio_];
    if (!audioDec_.Open(st->codecpar, st->time_base)) audio_ = -1;
  }
  wake_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  thread_ = std::thread([this] { ThreadMain(); });
}

FilePlayer::~FilePlayer() {
  {
    std::lock_guard<std::mutex> g(m_);
    quit_ = true;
  }
  SetEvent(wake_);
  thread_.join();
  {
    std::lock_guard<std::mutex> g(m_);
    ClearQueueLocked();
  }
  av_packet_free(&packet_);
  avformat_close_input(&fmt_);
  CloseHandle(wake_);
}

void FilePlayer::SetSinks(ComPtr<IPlVideoSink> video, ComPtr<IPlAudioSink> audio) {
  std::lock_guard<std::mutex> g(m_);
  videoSink_ = video_ >= 0 ? video : ComPtr<IPlVideoSink>();
  audioSink_ = audio_ >= 0 ? audio : ComPtr<IPlAudioSink>();
}

void FilePlayer::SetCuedCallback(std::function<void()> cued) {
  std::lock_guard<std::mutex> g(m_);
  onCued_ = std::move(cued);
}

void FilePlayer::SetCuedLocked() {
  cued_ = true;
  if (onCued_) onCued_();
}

void FilePlayer::Stop() {
  std::unique_lock<std::mutex> lk(m_);
  base_ = PositionLocked(pl_clock_now_ms());
  mode_ = Mode::Stopped;
  SetEvent(wake_);
  idle_.wait(lk, [this] { return !busy_; });
}

void FilePlayer::Pause() {
  std::lock_guard<std::mutex> g(m_);
  if (mode_ == Mode::Running) base_ = PositionLocked(pl_clock_now_ms());
  // From stopped, the picture at the position is shown again first.
  if (mode_ == Mode::Stopped) cued_ = !videoSink_;
  mode_ = Mode::Paused;
  SetEvent(wake_);
}

void FilePlayer::Run() {
  std::lock_guard<std::mutex> g(m_);
  if (mode_ == Mode::Running) return;
  if (mode_ == Mode::Stopped) cued_ = !videoSink_;
  runStartMs_ = pl_clock_now_ms();
  mode_ = Mode::Running;
  SetEvent(wake_);
}

bool FilePlayer::Cued() {
  std::lock_guard<std::mutex> g(m_);
  return cued_;
}

REFERENCE_TIME FilePlayer::EndLocked() {
  REFERENCE_TIME end = duration_ > 0 ? duration_ : eof_ ? std::max(lastRead_, lastPicture_ + frameTime_) : LLONG_MAX;
  if (stop_ >= 0 && stop_ < end) end = stop_;
  return end;
}

REFERENCE_TIME FilePlayer::ClockLocked(uint64_t nowMs) {
  REFERENCE_TIME p = base_;
  if (mode_ == Mode::Running && nowMs > runStartMs_) p += static_cast<REFERENCE_TIME>(nowMs - runStartMs_) * 10000;
  return p;
}

REFERENCE_TIME FilePlayer::PositionLocked(uint64_t nowMs) {
  return std::clamp<REFERENCE_TIME>(ClockLocked(nowMs), 0, EndLocked());
}

REFERENCE_TIME FilePlayer::Position() {
  std::lock_guard<std::mutex> g(m_);
  return PositionLocked(pl_clock_now_ms());
}

REFERENCE_TIME FilePlayer::Duration() {
  std::lock_guard<std::mutex> g(m_);
  return duration_ > 0 ? duration_ : eof_ ? EndLocked() : 0;
}

REFERENCE_TIME FilePlayer::StopTime() {
  std::lock_guard<std::mutex> g(m_);
  return stop_ >= 0 ? stop_ : duration_;
}

void FilePlayer::SetStopTime(REFERENCE_TIME stop) {
  std::lock_guard<std::mutex> g(m_);
  stop_ = std::max<REFERENCE_TIME>(0, stop);
  if (duration_ > 0 && stop_ >= duration_) stop_ = -1;
  complete_ = false;
  SetEvent(wake_);
}

bool FilePlayer::CanSeek() { return fmt_->pb && (fmt_->pb->seekable & AVIO_SEEKABLE_NORMAL); }

REFERENCE_TIME FilePlayer::IndexedLength() {
  REFERENCE_TIME end = 0;
  for (int i : {video_, audio_}) {
    if (i < 0) continue;
    AVStream* st = fmt_->streams[i];
    int n = avformat_index_get_entries_count(st);
    // Only an index of every packet tells where the data ends (one of key
    // pictures only ends a group early).
    if (n < 2) return 0;
    bool everyPacket = false;
    for (int k = 0; k < n && !everyPacket; k++)
      everyPacket = !(avformat_index_get_entry(st, k)->flags & AVINDEX_KEYFRAME);
    if (!everyPacket && i == video_) return 0;
    const AVIndexEntry* last = avformat_index_get_entry(st, n - 1);
    const AVIndexEntry* before = avformat_index_get_entry(st, n - 2);
    int64_t step = std::max<int64_t>(0, last->timestamp - before->timestamp);
    end = std::max(end, av_rescale_q(last->timestamp + step, st->time_base, kRefTime) - start_);
  }
  return end;
}

void FilePlayer::ClearQueueLocked() {
  for (Queued& q : queue_) av_frame_free(&q.frame);
  queue_.clear();
  av_frame_free(&held_.frame);
}

HRESULT FilePlayer::Seek(REFERENCE_TIME target) {
  std::lock_guard<std::mutex> io(io_);
  REFERENCE_TIME was;
  bool toEnd;
  {
    std::lock_guard<std::mutex> g(m_);
    was = PositionLocked(pl_clock_now_ms());
    REFERENCE_TIME end = duration_ > 0 ? duration_ : LLONG_MAX;
    toEnd = target >= end;
    target = std::clamp<REFERENCE_TIME>(target, 0, end);
  }
  if (MoveTo(target, toEnd) < 0) {
    media_log("media: cannot seek to %lld ms", static_cast<long long>(target / 10000));
    // The film stays where it was: the reader goes back there.
    MoveTo(was, false);
    return E_FAIL;
  }
  return S_OK;
}

int FilePlayer::MoveTo(REFERENCE_TIME target, bool toEnd) {
  {
    std::lock_guard<std::mutex> g(m_);
    ClearQueueLocked();
    eof_ = false;
    complete_ = false;
    readErrors_ = 0;
    base_ = target;
    runStartMs_ = pl_clock_now_ms();
    // Pictures are decoded from the key picture on and dropped up to the
    // one due at the target: the last whose time is not past it. At the
    // end it is the last picture of all (a length that is an estimate may
    // end before the last pictures' times).
    discardBefore_ = toEnd ? LLONG_MAX : target - frameTime_ + kStampSlack;
    lastRead_ = target;
    cued_ = !videoSink_;
  }
  int rc = SeekToKeyBefore(toEnd ? std::max<REFERENCE_TIME>(target, dataEnd_) : target);
  videoDec_.Flush();
  audioDec_.Flush();
  SetEvent(wake_);
  return rc;
}

int FilePlayer::SeekReader(REFERENCE_TIME to) {
  int64_t ts = (to + start_) / 10;
  int rc = avformat_seek_file(fmt_, -1, INT64_MIN, ts, ts, 0);
  if (rc < 0) rc = avformat_seek_file(fmt_, -1, INT64_MIN, ts, INT64_MAX, 0);
  return rc;
}

REFERENCE_TIME FilePlayer::FirstKeyPictureTime() {
  REFERENCE_TIME found = LLONG_MAX;  // none before the end: the reader is too late
  AVRational tb = video_ >= 0 ? fmt_->streams[video_]->time_base : AVRational{1, 1};
  int64_t keyDts = AV_NOPTS_VALUE;  // a key picture without PTS was read
  for (int n = 0; n < kKeySearchPackets; n++) {
    int rc = av_read_frame(fmt_, packet_);
    if (rc == AVERROR(EAGAIN)) continue;
    if (rc < 0) return keyDts != AV_NOPTS_VALUE ? av_rescale_q(keyDts, tb, kRefTime) - start_ : found;
    bool video = packet_->stream_index == video_;
    int64_t pts = packet_->pts, dts = packet_->dts;
    bool key = video && (packet_->flags & AV_PKT_FLAG_KEY);
    av_packet_unref(packet_);
    if (!video) continue;
    if (keyDts != AV_NOPTS_VALUE) {
      // A picture is shown when the next reference picture is decoded
      // (MPEG video): the key picture's time is the DTS of the next packet
      // that is no B-picture (whose PTS, when it has one, equals its DTS).
      if (dts != AV_NOPTS_VALUE && (pts == AV_NOPTS_VALUE || pts != dts))
        return av_rescale_q(std::max(dts, keyDts), tb, kRefTime) - start_;
      continue;
    }
    if (!key) continue;
    if (pts != AV_NOPTS_VALUE) return av_rescale_q(pts, tb, kRefTime) - start_;
    // No PTS (an MPEG program stream's picture that starts inside a
    // packet): its DTS lies before its time by the reorder delay.
    if (dts != AV_NOPTS_VALUE) keyDts = dts;
  }
  return LLONG_MIN;  // too far to look: take the place as it is
}

// Searching by time stamps (MPEG program streams carry no index) may land
// past the key picture before the target, and decoding would then start at
// the next one, later than the target. The reader is placed, and the first
// key picture read from there looked at; while it lies past the target the
// reader starts earlier, by twice as much each time.
int FilePlayer::SeekToKeyBefore(REFERENCE_TIME target) {
  for (REFERENCE_TIME back = 0;; back = back ? back * 2 : kFirstStepBack) {
    REFERENCE_TIME from = std::max<REFERENCE_TIME>(0, target - back);
    int rc = SeekReader(from);
    if (rc < 0 || video_ < 0) return rc;
    REFERENCE_TIME key = FirstKeyPictureTime();
    if (key < target + kStampSlack || from == 0) return SeekReader(from);  // the look read on: place it again
  }
}

size_t FilePlayer::MaxQueued() {
  std::lock_guard<std::mutex> g(m_);
  return maxQueued_;
}

uint64_t FilePlayer::Dropped() {
  std::lock_guard<std::mutex> g(m_);
  return dropped_;
}

REFERENCE_TIME FilePlayer::FrameTime(const AVFrame* f, int stream) {
  int64_t ts = f->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) return -1;
  return av_rescale_q(ts, fmt_->streams[stream]->time_base, kRefTime) - start_;
}

bool FilePlayer::ReadOne() {
  std::lock_guard<std::mutex> io(io_);
  ComPtr<IPlVideoSink> video;
  ComPtr<IPlAudioSink> audio;
  REFERENCE_TIME discard;
  {
    std::lock_guard<std::mutex> g(m_);
    video = videoSink_;
    audio = audioSink_;
    discard = discardBefore_;
  }
  auto queue = [&](AVFrame* f) {
    REFERENCE_TIME t = FrameTime(f, video_);
    std::lock_guard<std::mutex> g(m_);
    if (t < 0) t = lastPicture_ + frameTime_;
    AVFrame* copy = av_frame_clone(f);
    if (!copy) return;
    if (t < discard) {
      // Kept until a picture due at the target comes: when the data ends
      // first (a seek to the end), this last picture is the one shown.
      av_frame_free(&held_.frame);
      held_ = Queued{copy, t};
      return;
    }
    av_frame_free(&held_.frame);
    queue_.push_back(Queued{copy, t});
    maxQueued_ = std::max(maxQueued_, queue_.size());
  };
  auto play = [&](AVFrame* f) {
    REFERENCE_TIME t = FrameTime(f, audio_);
    if (t < 0 || t >= discard) audio->PlayFrame(f);
  };

  int rc = av_read_frame(fmt_, packet_);
  if (rc == AVERROR(EAGAIN)) return false;
  if (rc < 0) {
    bool end = rc == AVERROR_EOF || (fmt_->pb && avio_feof(fmt_->pb));
    // A damaged stretch may be followed by good data: try on a while.
    if (!end && ++readErrors_ < 32) return true;
    if (video) videoDec_.Decode(nullptr, queue);
    if (audio) audioDec_.Decode(nullptr, play);
    std::lock_guard<std::mutex> g(m_);
    eof_ = true;
    if (queue_.empty() && held_.frame) {
      queue_.push_back(held_);
      held_ = Queued{};
    }
    // The data ends far before the length the file states: it ends here.
    REFERENCE_TIME dataEnd = std::max(dataEnd_, lastPicture_ + frameTime_);
    if (end && dataEnd > 0 && duration_ > dataEnd + kLengthSlack) {
      media_log("media: the data ends at %lld ms, not at the %lld ms the file states",
                static_cast<long long>(dataEnd / 10000), static_cast<long long>(duration_ / 10000));
      duration_ = dataEnd;
    }
    if (!end) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(rc, text, sizeof text);
      media_log("media: reading the file failed (%s); playback aborted", text);
      complete_ = true;  // no completion after an abort
      notify_(EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT, 0);
    }
    return true;
  }
  readErrors_ = 0;
  int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
  if (ts != AV_NOPTS_VALUE) {
    AVRational tb = fmt_->streams[packet_->stream_index]->time_base;
    REFERENCE_TIME t = av_rescale_q(ts, tb, kRefTime) - start_;
    REFERENCE_TIME through = av_rescale_q(ts + std::max<int64_t>(0, packet_->duration), tb, kRefTime) - start_;
    std::lock_guard<std::mutex> g(m_);
    lastRead_ = std::max(lastRead_, t);
    dataEnd_ = std::max(dataEnd_, through);
  }
  if (packet_->stream_index == video_ && video) {
    if (videoDec_.Decode(packet_, queue) < 0 && videoDec_.Oversized()) {
      // A picture over the limit (the decoder logged it): playback ends here.
      std::lock_guard<std::mutex> g(m_);
      eof_ = true;
      complete_ = true;
      notify_(EC_ERRORABORT, VFW_E_UNSUPPORTED_STREAM, 0);
    }
  } else if (packet_->stream_index == audio_ && audio) {
    audioDec_.Decode(packet_, play);
  }
  av_packet_unref(packet_);
  return true;
}

void FilePlayer::ThreadMain() {
  std::unique_lock<std::mutex> lk(m_);
  // Work done outside the lock is marked busy, so that Stop can wait for it.
  auto outside = [&](auto&& work) {
    busy_ = true;
    lk.unlock();
    work();
    lk.lock();
    busy_ = false;
    idle_.notify_all();
  };
  while (!quit_) {
    DWORD wait = INFINITE;
    if (mode_ != Mode::Stopped) {
      // The stream clock, not held at the stated length: pictures stamped
      // past it (files whose length is an estimate) still come on time.
      REFERENCE_TIME now = ClockLocked(pl_clock_now_ms());
      bool pictures = static_cast<bool>(videoSink_);
      bool room = !eof_ && queue_.size() < kMaxQueued && (lastRead_ < now + kReadAhead || (pictures && queue_.empty()));
      if (room) {
        bool got = true;
        outside([&] { got = ReadOne(); });
        if (got) continue;
        wait = 10;  // a live source (a custom I/O context) has nothing yet: look again soon
      } else if ((eof_ || stop_ >= 0) && mode_ == Mode::Running && !complete_ && now >= EndLocked() &&
                 (cued_ || queue_.empty())) {
        // The end of the data or the stop position: pictures stamped past
        // it (or past a length the file only estimates) are not shown,
        // once the picture a seek there cued is.
        ClearQueueLocked();
        if (!cued_) SetCuedLocked();
        complete_ = true;
        outside([&] { notify_(EC_COMPLETE, S_OK, 0); });
        continue;
      } else if (!queue_.empty()) {
        Queued q = queue_.front();
        bool running = mode_ == Mode::Running;
        if (cued_ && running && q.time <= now && queue_.size() > 1 && queue_[1].time <= now) {
          // Late: the next picture is due too, so this one is skipped.
          queue_.pop_front();
          av_frame_free(&q.frame);
          dropped_++;
          continue;
        }
        if (!cued_ || (running && q.time <= now)) {
          queue_.pop_front();
          bool cue = !cued_;
          ComPtr<IPlVideoSink> sink = videoSink_;
          outside([&] {
            if (sink) sink->ShowFrame(q.frame);
            av_frame_free(&q.frame);
          });
          lastPicture_ = q.time;
          if (cue) SetCuedLocked();
          continue;
        }
        if (running) wait = ms_until(q.time - now);
      } else if (eof_) {
        if (!cued_) SetCuedLocked();
        if (mode_ == Mode::Running && !complete_) wait = ms_until(EndLocked() - now);
      } else {
        // Read ahead of the clock as far as allowed: wait for it to catch up.
        if (!cued_ && !pictures) SetCuedLocked();
        if (mode_ == Mode::Running) wait = ms_until(lastRead_ - kReadAhead - now);
      }
    }
    lk.unlock();
    WaitForSingleObject(wake_, wait);
    lk.lock();
  }
}

}  // namespace plm
