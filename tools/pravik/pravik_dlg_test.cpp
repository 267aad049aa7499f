// The provisioning dialog against a scripted MiddleWare: keypad and prefix
// rule, the serial number, provisioning and its verification, the test
// call's broadcasts, the model that offers the data reset, and the marker
// and reboot of "개통 완료".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cl_testing.h"
#include "pl_platform.h"
#include "pravik_dlg.h"
#include "pravik_resource.h"
#include "shared/messages.h"

namespace {

// ---- the scripted MiddleWare ----

struct Script {
  std::string serial;
  std::string phone;
  std::vector<int> rssi;  // readings in turn; the last one repeats
  size_t rssiRead = 0;
  int registration = 1;
  int setResult = 1;
  int dialResult = 1;
  std::vector<std::string> calls;
};
Script g;

const char* PhoneNumber(int) { return g.phone.c_str(); }
const char* Serial() { return g.serial.c_str(); }
int SetMyNumber(int client, const char* n) {
  g.calls.push_back(std::string("SetMyNumber ") + n);
  return g.setResult;
}
int RegisterClient(HWND) { return 7; }
int DeregisterClient(int client) {
  g.calls.push_back("DeregisterClient " + std::to_string(client));
  return 1;
}
int Rssi() {
  if (g.rssi.empty()) return -80;
  int r = g.rssi[std::min(g.rssiRead, g.rssi.size() - 1)];
  ++g.rssiRead;
  return r;
}
int EcIo() { return -5; }
int Dial(int client, const char* n) {
  g.calls.push_back("Dial " + std::to_string(client) + " " + n);
  return g.dialResult;
}
int HangUp(int client) {
  g.calls.push_back("HangUp " + std::to_string(client));
  return 1;
}
int Registration() { return g.registration; }

PravikMiddleWare Scripted() {
  PravikMiddleWare mw;
  mw.PhoneNumber = PhoneNumber;
  mw.SetMyNumber = SetMyNumber;
  mw.RegisterClient = RegisterClient;
  mw.DeregisterClient = DeregisterClient;
  mw.ManufactureSerialNumber = Serial;
  mw.ModemRssi = Rssi;
  mw.ModemEcIo = EcIo;
  mw.Dial = Dial;
  mw.HangUp = HangUp;
  mw.ModemRegistration = Registration;
  return mw;
}

const wchar_t* kPrefixError = L"전화번호 입력 오류 : 반드시 01 로 시작해야 합니다.";

class PravikTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PravikRegisterResources(); }
  void SetUp() override {
    g = Script{};
    g.serial = "";
    // A second of the dialog's timers passes in a millisecond.
    pl_clock_set_manual(false);
    pl_clock_set_scale(1000);
  }
  void TearDown() override {
    if (dlg_) {
      dlg_->DestroyWindow();
      delete dlg_;
    }
    cltest::Pump();
    pl_clock_set_scale(1);
  }
  void Open() {
    mw_ = Scripted();
    dlg_ = new CPravikDlg(nullptr, &mw_);
    ASSERT_TRUE(dlg_->Create(IDD_PRAVIK_DIALOG));
  }
  void Press(int id) { dlg_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  void Type(const std::string& digits) {
    for (char c : digits) Press(c == '0' ? IDC_DIGIT_0 : IDC_DIGIT_0 + (c - '0'));
  }
  CString Text(int id) {
    CString s;
    dlg_->GetDlgItemText(id, s);
    return s;
  }
  bool Enabled(int id) { return ::IsWindowEnabled(::GetDlgItem(*dlg_, id)) != FALSE; }
  void Broadcast(WPARAM code, LPARAM detail = 0) {
    dlg_->SendMessage(RegisterWindowMessage(msg::kKorvexBroadcast), code, detail);
  }
  // Runs the dialog's timers until the status shows status (at most some
  // real seconds on the fast clock).
  static constexpr DWORD kPatience = 20000000;
  bool WaitStatus(const wchar_t* status) {
    return cltest::PumpUntil([&] { return Text(IDC_STATUS) == status; }, kPatience);
  }
  bool WaitCall(const std::string& call) {
    return cltest::PumpUntil([&] { return std::find(g.calls.begin(), g.calls.end(), call) != g.calls.end(); },
                             kPatience);
  }
  PravikMiddleWare mw_;
  CPravikDlg* dlg_ = nullptr;
};

TEST_F(PravikTest, KeypadAndTheZeroOnePrefix) {
  Open();
  struct Case {
    std::string keys;  // digits, 'e' = erase
    const char* number;
    const wchar_t* prompt;
    bool provisionEnabled;
  };
  const Case cases[] = {
      {"01012345678", "01012345678", L"", true},
      {"010123456789", "01012345678", L"", true},  // a twelfth digit adds nothing
      {"1", "1", kPrefixError, false},
      {"1e0", "0", L"", false},  // erased and entered correctly
      {"02", "02", kPrefixError, false},
      {"11234567890", "11234567890", kPrefixError, false},  // never "01": never enabled
      {"01012345678e", "0101234567", L"", false},           // erasing disables provisioning
      {"e", "", L"", false},
  };
  for (const Case& c : cases) {
    while (!Text(IDC_NUMBER).IsEmpty()) Press(IDC_ERASE);
    dlg_->SetDlgItemText(IDC_PROMPT, L"");
    for (char k : c.keys) {
      if (k == 'e')
        Press(IDC_ERASE);
      else
        Type(std::string(1, k));
    }
    EXPECT_EQ(Text(IDC_NUMBER), CString(c.number)) << c.keys;
    EXPECT_EQ(Text(IDC_PROMPT), c.prompt) << c.keys;
    EXPECT_EQ(Enabled(IDC_PROVISION), c.provisionEnabled) << c.keys;
  }
}

TEST_F(PravikTest, SerialNumberIsReadUntilTheModemAnswers) {
  Open();
  EXPECT_FALSE(Enabled(IDC_PROVISION));
  ASSERT_TRUE(cltest::PumpUntil([&] { return Text(IDC_PROMPT) == L"모뎀 인식 실패 : 모뎀을 확인하세요."; }, 10000));
  g.serial = "A1B2C3D4E5F6G7";
  ASSERT_TRUE(cltest::PumpUntil([&] { return !Text(IDC_MODEM_SERIAL).IsEmpty(); }, 10000));
  EXPECT_EQ(Text(IDC_MODEM_SERIAL), L"A1B2C3D4E5F");
  EXPECT_EQ(Text(IDC_PROMPT), L" ");
}

TEST_F(PravikTest, ProvisioningVerifiedByTheModemAndATestCall) {
  g.phone = "01099990000";  // the old number, until the modem takes the new one
  Open();
  Type("01012345678");
  Press(IDC_PROVISION);
  EXPECT_EQ(g.calls.back(), "SetMyNumber 01012345678");
  EXPECT_EQ(Text(IDC_PROMPT), L"개통중입니다. 단말기를 절대 끄지 마십시오!!");
  for (int id : {IDC_PROVISION, IDC_EXIT, IDC_DIGIT_0, IDC_DIGIT_9, IDC_ERASE, IDC_DONE}) EXPECT_FALSE(Enabled(id));
  g.phone = "01012345678";
  ASSERT_TRUE(WaitCall("Dial 7 01012345678"));
  EXPECT_EQ(Text(IDC_PROMPT), L"콜 테스트중..");
  EXPECT_FALSE(Enabled(IDC_EXIT));
  EXPECT_TRUE(Enabled(IDC_DONE));
  EXPECT_TRUE(Enabled(IDC_DIGIT_0));
  // The test call connects: hung up at once, provisioning succeeded.
  Broadcast(msg::kDsConnect);
  EXPECT_EQ(g.calls.back(), "HangUp 7");
  EXPECT_EQ(Text(IDC_STATUS), L"개통 성공");
  EXPECT_TRUE(Enabled(IDC_EXIT));
  Broadcast(msg::kDsNoCarrier);  // the end of the connected call
  EXPECT_EQ(Text(IDC_STATUS), L"개통 성공");
  Press(IDC_EXIT);
  EXPECT_EQ(g.calls.back(), "DeregisterClient 7");
}

TEST_F(PravikTest, VerificationEndings) {
  struct Case {
    const char* name;
    std::string phone;
    std::vector<int> rssi;
    int registration;
    const wchar_t* status;
    const wchar_t* prompt;
  };
  const Case cases[] = {
      {"old number", "01099990000", {-80}, 1, L"입력된 번호와 불일치", L"번호를 확인후 다시 입력 하세요"},
      {"no signal",
       "01012345678",
       {-128},
       1,
       L"RSSI : -128 ( 개통확인실패 )",
       L"재부팅 후에도 -128이면 고객센터에 문의 하세요"},
      {"not registered", "01012345678", {-80}, 0, L"망 등록 실패", L"다시 시도하세요"},
      // The modem never reports a number: the verification still ends.
      {"no number", "", {-80}, 1, L"모뎀 번호 응답 없음", L"모뎀을 확인후 다시 시도 하세요"},
  };
  for (const Case& c : cases) {
    g = Script{};
    g.serial = "S";
    g.phone = c.phone;
    g.rssi = c.rssi;
    g.registration = c.registration;
    Open();
    Type("01012345678");
    Press(IDC_PROVISION);
    ASSERT_TRUE(WaitStatus(c.status)) << c.name;
    EXPECT_EQ(Text(IDC_PROMPT), c.prompt) << c.name;
    for (int id : {IDC_DONE, IDC_EXIT, IDC_DIGIT_0, IDC_ERASE}) EXPECT_TRUE(Enabled(id)) << c.name << id;
    EXPECT_FALSE(Enabled(IDC_PROVISION)) << c.name;
    EXPECT_EQ(
        std::count_if(g.calls.begin(), g.calls.end(), [](const std::string& s) { return s.rfind("Dial", 0) == 0; }), 0)
        << c.name;
    // Entering a digit again lets the operator try once more.
    Press(IDC_ERASE);
    Type("8");
    EXPECT_TRUE(Enabled(IDC_PROVISION)) << c.name;
    dlg_->DestroyWindow();
    delete dlg_;
    dlg_ = nullptr;
  }
}

TEST_F(PravikTest, RefusedRequestsAndTestCallFailures) {
  g.serial = "S";
  g.phone = "01012345678";
  g.setResult = 0;
  Open();
  Type("01012345678");
  Press(IDC_PROVISION);
  EXPECT_EQ(Text(IDC_PROMPT), L"다시 시도 하세요.");
  EXPECT_TRUE(Enabled(IDC_EXIT));
  // The dial is refused.
  g.setResult = 1;
  g.dialResult = 0;
  Press(IDC_PROVISION);
  ASSERT_TRUE(WaitStatus(L"콜테스트 실패"));
  EXPECT_TRUE(Enabled(IDC_EXIT));
  EXPECT_EQ(Text(IDC_PROMPT), L"");
  // No test call runs: another call's connection and end are neither judged
  // nor hung up.
  g.calls.clear();
  for (WPARAM code : {msg::kDsConnect, msg::kDsNoCarrier}) {
    dlg_->SetDlgItemText(IDC_STATUS, L"before");
    dlg_->UpdateData(TRUE);
    Broadcast(code);
    EXPECT_EQ(Text(IDC_STATUS), L"before") << code;
  }
  EXPECT_TRUE(g.calls.empty());
  // The test call placed ends without connecting.
  g.dialResult = 1;
  Type("8");
  Press(IDC_PROVISION);
  ASSERT_TRUE(WaitCall("Dial 7 01012345678"));
  ::EnableWindow(::GetDlgItem(*dlg_, IDC_EXIT), FALSE);
  Broadcast(msg::kDsNoCarrier);
  EXPECT_EQ(Text(IDC_STATUS), L"테스트콜 실패");
  EXPECT_TRUE(Enabled(IDC_EXIT));
  EXPECT_EQ(Text(IDC_PROMPT), L"");
  struct Case {
    WPARAM code;
    LPARAM detail;
    const wchar_t* status;
    const wchar_t* prompt;
  };
  const Case cases[] = {
      {msg::kError, msg::kErrRegistration, L"개통 실패", L"등록 실패 : 모뎀 전화번호를 확인하시기 바랍니다."},
      {msg::kError, msg::kErrAuthentication, L"개통 실패", L"인증 실패 : AKey를 확인하시기 바랍니다."},
      {msg::kError, msg::kErrModemReset, L"before", L"before"},  // other errors change nothing
  };
  for (const Case& c : cases) {
    dlg_->SetDlgItemText(IDC_STATUS, L"before");
    dlg_->UpdateData(TRUE);
    dlg_->SetDlgItemText(IDC_PROMPT, L"before");
    ::EnableWindow(::GetDlgItem(*dlg_, IDC_EXIT), FALSE);
    Broadcast(c.code, c.detail);
    EXPECT_EQ(Text(IDC_STATUS), c.status) << c.code << " " << c.detail;
    EXPECT_EQ(Text(IDC_PROMPT), c.prompt) << c.code << " " << c.detail;
    EXPECT_EQ(Enabled(IDC_EXIT), wcscmp(c.status, L"before") != 0);
  }
}

TEST_F(PravikTest, DataResetOnlyOnTheNamedModel) {
  struct Case {
    const wchar_t* value;  // nullptr: no value
    bool enabled;
  };
  const Case cases[] = {
      {L"VK-293", true},
      {L"VK-2930", false},
      {L"VK-293XXXXXX", false},           // fills the name buffer exactly
      {L"VK-293XXXXXXXXXXXXXXX", false},  // longer than it
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Zorkel", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (c.value)
      RegSetValueEx(key, L"DeviceName", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value),
                    static_cast<DWORD>((wcslen(c.value) + 1) * sizeof(wchar_t)));
    else
      RegDeleteValue(key, L"DeviceName");
    RegCloseKey(key);
    Open();
    EXPECT_EQ(Enabled(IDC_DATA_RESET), c.enabled) << (c.value ? "value" : "none");
    dlg_->DestroyWindow();
    delete dlg_;
    dlg_ = nullptr;
  }
}

// "개통 완료": the marker, then the platform's reboot program.
TEST_F(PravikTest, DoneLeavesTheMarkerAndReboots) {
  pl_clock_set_scale(1);  // a real program start
  std::string root = pl_root_dir();
  std::string run = pl_run_dir();
  mkdir((root + "/config").c_str(), 0755);
  std::ofstream(root + "/config/programs") << "\\Windows\\REBOOT.EXE=terminal_standin\n";
  CreateDirectory(L"\\Windows", nullptr);
  HANDLE f = CreateFile(L"\\Windows\\REBOOT.EXE", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  CreateDirectory(L"\\SDMMC", nullptr);
  DeleteFile(L"\\SDMMC\\NAM_COMPLETE");
  std::remove((run + "/power_request").c_str());
  Open();
  Press(IDC_DONE);
  EXPECT_NE(GetFileAttributes(L"\\SDMMC\\NAM_COMPLETE"), INVALID_FILE_ATTRIBUTES);
  auto requested = [&] {
    std::ifstream in(run + "/power_request");
    std::string what;
    return (in >> what) && what == "reboot";
  };
  EXPECT_TRUE(cltest::PumpUntil(requested, 60000));
  std::remove((run + "/power_request").c_str());
  // An existing marker is fine: the reboot follows.
  Press(IDC_DONE);
  EXPECT_TRUE(cltest::PumpUntil(requested, 60000));
  std::remove((run + "/power_request").c_str());
  // Without the card the marker cannot be made: reported, and the terminal
  // stays up.
  std::string card = pl_fs_dir() + "/SDMMC";
  ASSERT_EQ(std::system(("rm -rf '" + card + "'").c_str()), 0);
  Press(IDC_DONE);
  EXPECT_EQ(Text(IDC_STATUS), L"개통 완료 실패");
  EXPECT_EQ(Text(IDC_PROMPT), L"완료 파일을 만들 수 없습니다. SD 카드를 확인하세요.");
  struct stat st;
  EXPECT_NE(stat((run + "/power_request").c_str(), &st), 0);
  CreateDirectory(L"\\SDMMC", nullptr);
}

// Every text of the dialog has room in its control with the font it is
// drawn with: the template's own texts and the longest prompts.
TEST(PravikTemplate, EveryTextHasRoomInItsControl) {
  PravikRegisterResources();
  const std::vector<std::pair<int, std::wstring>> texts = {
      {IDC_PROMPT, kPrefixError},
      {IDC_PROMPT, L"개통중입니다. 단말기를 절대 끄지 마십시오!!"},
      {IDC_PROMPT, L"재부팅 후에도 -128이면 고객센터에 문의 하세요"},
      {IDC_PROMPT, L"완료 파일을 만들 수 없습니다. SD 카드를 확인하세요."},
      {IDC_PROMPT, L"등록 실패 : 모뎀 전화번호를 확인하시기 바랍니다."},
  };
  for (const std::wstring& m : cltest::TemplateMisfits(IDD_PRAVIK_DIALOG, texts)) ADD_FAILURE() << m;
}

}  // namespace
