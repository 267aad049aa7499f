// The "WAV" group: a recording from the emulated wave input (which plays a
// configured sample file) written as "wavrec.wav", compared byte for byte,
// the recording length, the buttons' busy time, playback and time-outs.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "quaddle_testing.h"
#include "quaddle_wav.h"

namespace {

using qtest::ReadHost;

void PutU32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
void PutU16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v));
  s->push_back(static_cast<char>(v >> 8));
}

// The 18-byte format record of the recording format, extra-size included.
std::string FormatRecord() {
  std::string f;
  PutU16(&f, 1);
  PutU16(&f, 1);
  PutU32(&f, 11025);
  PutU32(&f, 22050);
  PutU16(&f, 2);
  PutU16(&f, 16);
  PutU16(&f, 0);
  return f;
}

// The file the recorder must write for these samples.
std::string ExpectedFile(const std::string& samples) {
  std::string f = "RIFF";
  PutU32(&f, static_cast<uint32_t>(samples.size() + 38));
  f += "WAVEfmt ";
  PutU32(&f, 18);
  f += FormatRecord();
  f += "data";
  PutU32(&f, static_cast<uint32_t>(samples.size()));
  return f + samples;
}

std::string RecordingHostPath() {
  std::string host;
  EXPECT_TRUE(pl_map_path(TestRecordingFile, &host));
  return host;
}

class QuaddleWav : public qtest::DialogTest {
 protected:
  void SetUp() override {
    qtest::DialogTest::SetUp();
    // The wave input plays this sample pattern, over and over.
    for (int i = 0; i < 3001; ++i) source_ += static_cast<char>((i * 37) ^ (i >> 3));
    source_.resize(3000);
    std::string wav = "RIFF";
    PutU32(&wav, static_cast<uint32_t>(36 + source_.size()));
    wav += "WAVEfmt ";
    PutU32(&wav, 16);
    wav += FormatRecord().substr(0, 16);
    wav += "data";
    PutU32(&wav, static_cast<uint32_t>(source_.size()));
    wav += source_;
    mkdir((pl_root_dir() + "/config").c_str(), 0755);
    std::ofstream(pl_root_dir() + "/config/source.wav", std::ios::binary) << wav;
    std::ofstream(pl_root_dir() + "/config/wavein") << "file=config/source.wav\n";
    // The input's converter runs on the terminal clock: a capture holds
    // exactly the bytes due by its length, however late its threads run.
    pl_clock_set_scale(2);
  }
  // The first n bytes the wave input gives.
  std::string Samples(size_t n) {
    std::string s;
    while (s.size() < n) s += source_;
    return s.substr(0, n);
  }
  std::string source_;
};

TEST_F(QuaddleWav, RecordingIsWrittenByteForByte) {
  struct Case {
    const wchar_t* seconds;
    size_t bytes;
  };
  Open();
  for (const Case& c : {Case{L"1", 22050}, Case{L"", 110250}, Case{L"abc", 110250}, Case{L"3", 66150}}) {
    SetText(IDC_WAV_SECONDS, c.seconds);
    Press(IDC_WAV_RECORD);
    // The capture held the dialog; the buttons come back when its timer runs.
    EXPECT_FALSE(Enabled(IDC_WAV_RECORD));
    EXPECT_FALSE(Enabled(IDC_WAV_PLAY));
    std::string file = ReadHost(RecordingHostPath());
    EXPECT_EQ(file.size(), 46 + c.bytes) << c.bytes;
    EXPECT_TRUE(file == ExpectedFile(Samples(c.bytes))) << c.bytes;
    EXPECT_TRUE(cltest::PumpUntil([&] { return Enabled(IDC_WAV_RECORD) && Enabled(IDC_WAV_PLAY); }, 20000));
  }
}

TEST_F(QuaddleWav, PlayKeepsTheButtonsForTheRecordingLength) {
  Open();
  SetText(IDC_WAV_SECONDS, L"3");
  Press(IDC_WAV_RECORD);
  ASSERT_TRUE(cltest::PumpUntil([&] { return Enabled(IDC_WAV_PLAY); }, 20000));
  uint64_t start = pl_clock_now_ms();
  Press(IDC_WAV_PLAY);
  EXPECT_FALSE(Enabled(IDC_WAV_PLAY));
  EXPECT_FALSE(Enabled(IDC_WAV_RECORD));
  ASSERT_TRUE(cltest::PumpUntil([&] { return Enabled(IDC_WAV_PLAY) && Enabled(IDC_WAV_RECORD); }, 20000));
  EXPECT_GE(pl_clock_now_ms() - start, 3000u);
  EXPECT_NE(qtest::DeviceLog("sound").find("play wavrec.wav 3000 ms async"), std::string::npos)
      << qtest::DeviceLog("sound");
}

TEST(QuaddleRecorder, ACaptureThatTimesOutKeepsWhatWasRecorded) {
  // The test moves the terminal clock itself, in 100 ms steps, until the
  // capture gives up waiting (one second plus one): the input then holds
  // what its converter gave by that time, however the threads were scheduled.
  pl_clock_set_manual(true);
  WAVEFORMATEX format = QuaddleRecordingFormat();
  // The buffer holds a minute: far more than the wait can fill.
  std::vector<char> buffer(60 * 22050);
  WAVEHDR header{};
  header.lpData = buffer.data();
  header.dwBufferLength = static_cast<DWORD>(buffer.size());
  std::promise<MMRESULT> result;
  std::future<MMRESULT> done = result.get_future();
  std::thread capture([&] { result.set_value(RecordWaveBuffer(&header, WAVE_MAPPER, &format, 1000)); });
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) pl_clock_advance(100);
  capture.join();
  pl_clock_set_manual(false);
  EXPECT_EQ(done.get(), 0u);
  EXPECT_GE(header.dwBytesRecorded, 2u * 22050);
  EXPECT_LT(header.dwBytesRecorded, buffer.size());
  EXPECT_EQ(header.dwBytesRecorded % 2, 0u);
}

TEST(QuaddleRecorder, FailuresAreResultsAndWriteNoFile) {
  WAVEFORMATEX format = QuaddleRecordingFormat();
  const char samples[4] = {1, 2, 3, 4};
  EXPECT_EQ(WriteWaveFile(L"\\NoSuchFolder\\x.wav", &format, sizeof samples, samples), 1);
  EXPECT_EQ(WriteWaveFile(L"\\small.wav", &format, sizeof samples, samples), 0);
  std::string host;
  ASSERT_TRUE(pl_map_path(L"\\small.wav", &host));
  EXPECT_EQ(ReadHost(host), ExpectedFile(std::string(samples, 4)));
  // A format the wave input refuses: its code, and no file.
  WAVEFORMATEX bad = format;
  bad.nBlockAlign = 3;
  EXPECT_NE(RecordWave(L"\\bad.wav", WAVE_MAPPER, &bad, 100), 0u);
  ASSERT_TRUE(pl_map_path(L"\\bad.wav", &host));
  EXPECT_EQ(ReadHost(host), "");
}

}  // namespace
