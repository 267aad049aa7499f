// The factory test dialog against a scripted MiddleWare: what each button
// calls, the start-up and shutdown, the broadcasts and records that reach
// the status line, and the short-message read-out.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quaddle_testing.h"
#include "shared/messages.h"
#include "shared/records.h"

namespace {

using qtest::g;

class QuaddleDialog : public qtest::DialogTest {
 protected:
  void Broadcast(UINT name, WPARAM code, LPARAM detail = 0) { dlg_->SendMessage(name, code, detail); }
  UINT Registered(LPCWSTR name) { return RegisterWindowMessage(name); }
  void Copy(uintptr_t kind, const void* data, DWORD size) {
    COPYDATASTRUCT cds{kind, size, const_cast<void*>(data)};
    dlg_->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  }
};

TEST_F(QuaddleDialog, StartUpRegistersAndSelectsThePorts) {
  Open();
  ASSERT_EQ(g.calls, std::vector<std::string>{"DataOption 7 1"});
  CString caption;
  dlg_->GetWindowText(caption);
  EXPECT_EQ(caption, L"Quaddle(1.31)");
  EXPECT_EQ(Text(IDC_COM_PORT), L"COM1");
  EXPECT_EQ(Text(IDC_COM_SPEED), L"115200");
  EXPECT_EQ(Text(IDC_NAV_GPS_PORT), L"COM3");
  EXPECT_EQ(::SendMessage(Item(IDC_COM_PORT), CB_GETCOUNT, 0, 0), 10);
  EXPECT_EQ(Text(IDC_WAV_SECONDS), L"10");
  EXPECT_EQ(Text(IDC_PAY), L"Pay Off");
  Close();
  EXPECT_EQ(g.calls.back(), "DeregisterClient 7");
}

TEST_F(QuaddleDialog, EachButtonMakesItsMiddleWareCall) {
  struct Case {
    int id;
    const wchar_t* number;  // text of edit 1002 before the press
    const char* call;       // the call made ("" for none)
    const wchar_t* status;  // the status line after it (nullptr: not looked at)
  };
  const Case cases[] = {
      {IDC_MODEM_STATUS, L"", "", L"REG: 4, RSSI: -80, RX STATUS: 1"},
      {IDC_MODEM_RESET, L"", "SystemPower 7 3", nullptr},
      {IDC_MY_NUMBER, L"", "", L"My Number [01099998888]"},
      {IDC_SAVE_LOG, L"", "SaveLogFile 7", nullptr},
      {IDC_DIAL, L"01012345678", "Dial 7 01012345678", nullptr},
      // The number travels in a 20-byte buffer.
      {IDC_DIAL, L"0123456789012345678901234", "Dial 7 0123456789012345678", nullptr},
      {IDC_HANG_UP, L"", "HangUp 7", nullptr},
      {IDC_ANSWER, L"", "Answer 7", nullptr},
      {IDC_DTMF, L"5#", "DTMFSend 7 5", nullptr},
      {IDC_SEND_MSG, L"01012345678", "MessageSendEx 7 01012345678 hello 1 []", nullptr},
      {IDC_GPS_INFO, L"", "QueryGpsData 7 3", nullptr},
      {IDC_GPS_RESET, L"", "GpsReset 7 2", nullptr},
      {IDC_VOLUME, L"4", "ModemVolume 7 4", nullptr},
      {IDC_MIC_GAIN, L"x", "ModemMicGain 7 0", nullptr},
      {IDC_READ_VOL, L"", "", L"[Volume 3, Mic Gain 4]"},
      {IDC_VERSION, L"", "", L"version [T1.0]"},
      {IDC_RAS_STATUS, L"", "", L""},  // no data call: no names
  };
  Open();
  SetText(IDC_MESSAGE, L"hello");
  for (const Case& c : cases) {
    g.calls.clear();
    SetText(IDC_NUMBER, c.number);
    SetText(IDC_STATUS, L"-");
    Press(c.id);
    std::string made = g.calls.empty() ? "" : g.calls.back();
    EXPECT_EQ(made, c.call) << c.id;
    EXPECT_LE(g.calls.size(), 1u) << c.id;
    if (c.status) {
      EXPECT_EQ(Text(IDC_STATUS), c.status) << c.id;
    }
  }
  // "Version" also shows the boot loader's version from the GPIO device.
  EXPECT_EQ(Text(IDC_MESSAGE), L"boot version [BOOT 1.02 (emulated)]");
}

TEST_F(QuaddleDialog, TogglesFollowTheirButtonsAndTheDataCallState) {
  Open();
  g.calls.clear();
  Press(IDC_PAY);
  Press(IDC_PAY);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"PaySystemOff 7", "PaySystemOn 7"}));
  Press(IDC_PAY);
  EXPECT_EQ(Text(IDC_PAY), L"Pay On");

  // The data call: "RAS Dial" asks for it; only the state message says it is up.
  g.calls.clear();
  Press(IDC_RAS_DIAL);
  EXPECT_EQ(Text(IDC_RAS_DIAL), L"RAS End");
  Press(IDC_RAS_DIAL);  // still down: asks again
  UINT ras = Registered(msg::kKorvexRasConnect);
  Broadcast(ras, msg::kDataConnected);
  EXPECT_EQ(Text(IDC_STATUS), L"WM_KORVEX_RASCONNECT [1]");
  Press(IDC_RAS_DIAL);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"DataConnect 7", "DataConnect 7", "DataDisconnect 7"}));
  EXPECT_EQ(Text(IDC_RAS_DIAL), L"RAS Dial");
  Broadcast(ras, msg::kDataFailed);
  EXPECT_EQ(Text(IDC_STATUS), L"WM_KORVEX_RASCONNECT [3]");
  EXPECT_EQ(Text(IDC_RAS_DIAL), L"RAS Dial");
}

TEST_F(QuaddleDialog, WithoutMiddleWareTheButtonsDoNothing) {
  Open(false);
  SetText(IDC_NUMBER, L"01012345678");
  SetText(IDC_MESSAGE, L"text");
  for (int id :
       {IDC_SEND_MSG, IDC_READ_MSG, IDC_DIAL, IDC_RAS_DIAL, IDC_MODEM_RESET, IDC_MY_NUMBER, IDC_HANG_UP, IDC_ANSWER,
        IDC_SAVE_LOG, IDC_GPS_INFO, IDC_GPS_RESET, IDC_RAS_STATUS, IDC_PAY, IDC_VOLUME, IDC_MIC_GAIN, IDC_DTMF})
    Press(id);
  Broadcast(Registered(msg::kKorvexBroadcast), msg::kSmsRecv);
  EXPECT_EQ(Text(IDC_MESSAGE), L"text");
  EXPECT_EQ(Text(IDC_STATUS), L"WM_SMS_RECV");
  EXPECT_TRUE(g.calls.empty());
}

TEST_F(QuaddleDialog, BroadcastsOnTheStatusLine) {
  struct Case {
    WPARAM code;
    LPARAM detail;
    const wchar_t* status;  // nullptr: unchanged
  };
  const Case cases[] = {
      {0x101, 0, L"Voice Call Connect"},
      {0x102, 0, L"Voice Call Ringing"},
      {0x103, 0, L"Voice Call NoCarrier"},
      {0x104, 0x1234, L"Voice Call cnip 0x1234"},
      {0x105, 0, L"WM_DIAL [261]"},
      {0x201, 0, L"WM_SMS_SEND"},
      {0x400, 0x40A, L"WM_ERROR [x40a]"},
      {0x1001, (80 << 16) | 50, L"SpeedLimit [80, 50]"},
      {0x1002, 0, L"Guide End"},
      {0x1003, 0, L""},
      {0x2001, 0, L"Pay Start!"},
      {0x2002, 0, L"Pay End!"},
      {0x2005, 0, L""},
      {0x0800, 0, nullptr},
  };
  Open();
  UINT broadcast = Registered(msg::kKorvexBroadcast);
  for (const Case& c : cases) {
    SetText(IDC_STATUS, L"before");
    Broadcast(broadcast, c.code, c.detail);
    EXPECT_EQ(Text(IDC_STATUS), c.status ? c.status : L"before") << std::hex << c.code;
  }
  Broadcast(Registered(msg::kPowerModeChange), 0, msg::kPowerAccOff);
  EXPECT_EQ(Text(IDC_STATUS), L"WM_POWER_MODE [0, 1000]");
  SetText(IDC_STATUS, L"before");
  Broadcast(Registered(msg::kCardDetect), 1);
  EXPECT_EQ(Text(IDC_STATUS), L"before");
}

TEST_F(QuaddleDialog, ReceivedMessagesAreReadUntilNoneIsLeft) {
  Open();
  UINT broadcast = Registered(msg::kKorvexBroadcast);
  g.inbox = {{"0101", "first"}, {"0102", "second"}, {"0103", "third"}};
  g.calls.clear();
  Broadcast(broadcast, msg::kSmsRecv);
  EXPECT_EQ(g.calls.size(), 3u);  // the third read reported none left
  EXPECT_EQ(Text(IDC_STATUS), L"WM_SMS_RECV");
  EXPECT_EQ(Text(IDC_MESSAGE), L"[3] [0103] : third\n");
  // Nothing waiting: one read, the box unchanged; the counter goes on.
  g.calls.clear();
  Broadcast(broadcast, msg::kSmsRecv);
  EXPECT_EQ(g.calls.size(), 1u);
  EXPECT_EQ(Text(IDC_MESSAGE), L"[3] [0103] : third\n");
  g.inbox = {{"0104", CString(L"한글 문자").ToAnsi()}};  // MiddleWare's texts are in the ANSI code page
  Broadcast(broadcast, msg::kSmsRecv);
  EXPECT_EQ(Text(IDC_MESSAGE), L"[4] [0104] : 한글 문자\n");

  // "Read Msg" takes one message, and with none waiting changes nothing.
  g.inbox = {{"0105", "fifth"}};
  Press(IDC_READ_MSG);
  EXPECT_EQ(Text(IDC_MESSAGE), L"NUM: 0105\r\nfifth");
  Press(IDC_READ_MSG);
  EXPECT_EQ(Text(IDC_MESSAGE), L"NUM: 0105\r\nfifth");
}

TEST_F(QuaddleDialog, LongMessageTextsFitTheSendBuffer) {
  struct Case {
    std::wstring text;
    size_t bytes;  // what MiddleWare gets
  };
  const Case cases[] = {
      {std::wstring(250, L'a'), 250},
      {std::wstring(350, L'a'), 299},
      // Two bytes a character in the ANSI code page: never half a character.
      {std::wstring(200, L'가'), 298},
  };
  Open();
  SetText(IDC_NUMBER, L"01012345678");
  for (const Case& c : cases) {
    g.calls.clear();
    SetText(IDC_MESSAGE, c.text.c_str());
    Press(IDC_SEND_MSG);
    ASSERT_EQ(g.calls.size(), 1u);
    const std::string prefix = "MessageSendEx 7 01012345678 ", suffix = " 1 []";
    EXPECT_EQ(g.calls[0].size(), prefix.size() + c.bytes + suffix.size()) << c.bytes;
  }
}

TEST_F(QuaddleDialog, CopyDataRecordsOfTheirSizeOnly) {
  const std::string logPath = pl_run_dir() + "/log/quaddle_test.log";
  size_t logBefore = qtest::ReadHost(logPath).size();
  Open();
  GpsPosition fix{};
  fix.valid = 1;
  fix.latitude = 37.56;
  fix.longitude = 126.98;
  fix.counter[0] = 5;
  Copy(msg::kCopyGpsPosition, &fix, sizeof fix);
  EXPECT_EQ(Text(IDC_STATUS), L"GPS 5: valid 1 latitude 37.560000 longitude 126.980000");
  SetText(IDC_STATUS, L"before");
  Copy(msg::kCopyGpsPosition, &fix, 40);  // a short record is dropped
  Copy(0x507, &fix, sizeof fix);          // an unknown record is ignored
  char number[24] = "01012345678";
  Copy(msg::kCopyCallerNumber, number, sizeof number);
  Copy(msg::kCopyCallerNumber, number, 4);
  EXPECT_EQ(Text(IDC_STATUS), L"before");
  std::string log = qtest::ReadHost(logPath).substr(logBefore);
  EXPECT_NE(log.find("WM_USER_CNI_INFO 01012345678\n"), std::string::npos);
  EXPECT_NE(log.find("WM_USER_GPS_INFO dropped: 40 bytes"), std::string::npos);
  EXPECT_NE(log.find("WM_USER_CNI_INFO dropped: 4 bytes"), std::string::npos);
}

// The box of the recording length shows the length recorded: what was typed
// when it is a length, else the longest or the default.
TEST_F(QuaddleDialog, RecordingLengthShownAsRecorded) {
  pl_clock_set_scale(1000);  // ten minutes of recording in less than a second
  Open();
  struct Case {
    const wchar_t* typed;
    const wchar_t* shown;
  };
  for (const Case& c :
       {Case{L"700", L"600"}, Case{L"600", L"600"}, Case{L"3", L"3"}, Case{L"", L"5"}, Case{L"abc", L"5"}}) {
    SetText(IDC_WAV_SECONDS, c.typed);
    Press(IDC_WAV_RECORD);
    EXPECT_EQ(Text(IDC_WAV_SECONDS), c.shown) << c.typed;
    ASSERT_TRUE(cltest::PumpUntil([&] { return Enabled(IDC_WAV_RECORD); }, 20000000)) << c.typed;
  }
}

// The recording holds the dialog: the length it records and the disabled
// buttons are on the screen (painted, nothing left to paint) while it runs.
TEST_F(QuaddleDialog, RecordingLengthIsPaintedBeforeTheRecording) {
  pl_clock_set_scale(100);  // ten minutes of recording in six seconds
  Open();
  SetText(IDC_WAV_SECONDS, L"700");
  // How often the test program's logs (under its run folder) tell of a
  // recording of the longest length.
  auto recordings = [] {
    int n = 0;
    std::error_code none;
    for (const auto& file : std::filesystem::directory_iterator(pl_run_dir() + "/log", none)) {
      std::ifstream f(file.path());
      for (std::string line; std::getline(f, line);) n += line.find("Recording 600000 ms") != std::string::npos;
    }
    return n;
  };
  const int before = recordings();
  std::atomic<int> unpainted{-1};
  std::thread look([&] {
    // The recording has begun once its log line is written.
    for (int i = 0; i < 20000 && recordings() == before; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int n = 0;
    for (int id : {IDC_WAV_SECONDS, IDC_WAV_PLAY, IDC_WAV_RECORD}) n += GetUpdateRect(Item(id), nullptr, FALSE) ? 1 : 0;
    unpainted = n;
  });
  Press(IDC_WAV_RECORD);
  look.join();
  EXPECT_EQ(unpainted, 0);
  EXPECT_EQ(Text(IDC_WAV_SECONDS), L"600");
  ASSERT_TRUE(cltest::PumpUntil([&] { return Enabled(IDC_WAV_RECORD); }, 20000000));
}

// The port boxes list COM0 to COM9 in a list shorter than that: it shows its
// scroll bar.
TEST_F(QuaddleDialog, PortListShowsItsScrollBar) {
  Open();
  for (int id : {IDC_COM_PORT, IDC_NAV_GPS_PORT}) {
    ::SendMessage(Item(id), CB_SHOWDROPDOWN, TRUE, 0);
    cltest::Pump();  // the list paints
    HWND list = GetCapture();
    ASSERT_NE(list, nullptr) << id;
    RECT r;
    ::GetClientRect(list, &r);
    EXPECT_LT(r.bottom / 22, 10) << id;
    EXPECT_EQ(cltest::PixelAt(list, r.right - 1 - 16 + 3, 8), RGB(0xD6, 0xD3, 0xCE)) << id << " up arrow";
    EXPECT_EQ(cltest::PixelAt(list, r.right - 1 - 16 + 3, r.bottom - 9), RGB(0xD6, 0xD3, 0xCE)) << id << " down arrow";
    ::SendMessage(Item(id), CB_SHOWDROPDOWN, FALSE, 0);
  }
}

// Every text of the dialog has room in its control with the font it is
// drawn with: the template's own texts and the captions buttons change to.
TEST(QuaddleTemplate, EveryTextHasRoomInItsControl) {
  QuaddleRegisterResources();
  const std::vector<std::pair<int, std::wstring>> texts = {
      {IDC_COM_CAPTURE, L"로그 수집 시작"},
      {IDC_COM_CAPTURE, L"로그 수집 종료"},
      {IDC_RAS_DIAL, L"RAS End"},
      {IDC_PAY, L"Pay On"},
      {IDC_STM_OPEN, L"Close"},
      {IDC_STM_AGING, L"Aging 시작"},
      {IDC_STM_AGING, L"Aging 종료"},
  };
  for (const std::wstring& m : cltest::TemplateMisfits(IDD_QUADDLE_DIALOG, texts)) ADD_FAILURE() << m;
}

}  // namespace
