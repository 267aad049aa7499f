// The version page.
#include "dorvane_version.h"

#include <cstring>
#include <string>

#include "dorvane_middleware.h"
#include "dorvane_resource.h"
#include "shared/registry_keys.h"

namespace {

// Reads the first 512 bytes of the listed programs and turns the version pair in their PE headers
// into lines of text for the dialog. Opening the page starts it: OnInitDialog gets the program
// folder from the registry and passes the table rows to ReadImageVersion, which has
// DorvaneParseImageVersion decode the bytes and appends a line to m_strList. A final UpdateData
// shows the finished list. A program that cannot be opened adds no line, while one whose header
// cannot be decoded gets a question mark.
constexpr size_t kProgramPathChars = 128;
constexpr size_t kPeOffsetField = 60;
constexpr size_t kMajorImageVersion = 68;  // from the PE signature
constexpr size_t kMinorImageVersion = 70;
// The 4-byte signature and the 20-byte file header put the optional header at 24; its version pair
// starts 44 bytes further in, hence 68.
constexpr size_t kOptionalMagic = 24;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;

struct Entry {
  const wchar_t* pattern;  // below the program folder
  const wchar_t* label;
};
// The page shows its lines in the order of these rows.
const Entry kEntries[] = {
    {L"\\Agent.exe", L"Agent : "},
    {L"\\Lintor.exe", L"Lintor : "},
    {L"\\Gimblet.exe", L"Gimblet : "},
    {L"\\Launcher.exe", L"Launcher : "},
    {L"\\Trellin.exe", L"Trellin : "},
    {L"\\Dorvane.exe", L"Dorvane : "},
    {L"\\Kestrine.exe", L"DMB : "},
    {L"\\Files\\Pravik.exe", L"Pravik Tool : "},
    {L"\\Files\\Quaddle.exe", L"Quaddle : "},
    {L"\\Media\\Hembrook.exe", L"Audio Player : "},
    {L"\\Media\\Salvine.exe", L"Video Player : "},
};

// Low byte first: 0x0B followed by 0x01 gives 0x10B. The caller must have checked that at + 1 lies
// within the bytes.
uint16_t U16(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t U32(const uint8_t* b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

DorvaneImageVersionResult DorvaneParseImageVersion(const uint8_t* bytes, size_t size, unsigned* major,
                                                   unsigned* minor) {
  // The size is tested first, so fewer than 64 bytes are never indexed.
  if (size < kPeOffsetField + 4 || bytes[0] != 'M' || bytes[1] != 'Z') return kImageVersionNoImage;
  uint32_t h = U32(bytes, kPeOffsetField);
  // Compared by subtraction so a huge offset cannot wrap around.
  if (h > size || size - h < kMinorImageVersion + 2) return kImageVersionOutOfReach;
  // At least 72 bytes follow h from here on, so the reads below need no further check; with 512
  // bytes, h = 440 is the last offset that passes.
  if (std::memcmp(bytes + h, "PE\0\0", 4) != 0) return kImageVersionNoImage;
  uint16_t magic = U16(bytes, h + kOptionalMagic);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) return kImageVersionNoImage;
  *major = U16(bytes, h + kMajorImageVersion);
  *minor = U16(bytes, h + kMinorImageVersion);
  return kImageVersionOk;
}

BEGIN_MESSAGE_MAP(CSWVersion, CDialog)
ON_BN_CLICKED(IDC_VER_BACK, OnBack)
END_MESSAGE_MAP()

CSWVersion::CSWVersion(CWnd* parent) : CDialog(IDD_SWVERSION, parent) {}

CSWVersion::~CSWVersion() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
}

void CSWVersion::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_VER_LIST, m_strList);
}

BOOL CSWVersion::OnInitDialog() {
  CDialog::OnInitDialog();
  m_strLine.Empty();
  m_strList.Empty();
  std::wstring folder;
  if (DorvaneReadKorvex(regkeys::kProgramPath, &folder, kProgramPathChars)) {
    for (const Entry& e : kEntries) ReadImageVersion((folder + e.pattern).c_str(), e.label);
  }
  UpdateData(FALSE);
  return TRUE;
}

void CSWVersion::ReadImageVersion(LPCWSTR path, LPCWSTR label) {
  uint8_t buf[kHeaderBytes] = {};
  m_hFile = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (m_hFile == INVALID_HANDLE_VALUE) return;
  DWORD got = 0;
  if (!ReadFile(m_hFile, buf, sizeof buf, &got, nullptr)) got = 0;
  CloseHandle(m_hFile);
  // Marks the handle as closed, or the destructor would close it a second time.
  m_hFile = INVALID_HANDLE_VALUE;
  unsigned major = 0, minor = 0;
  // A file shorter than the header reads as zeros beyond its end.
  if (DorvaneParseImageVersion(buf, sizeof buf, &major, &minor) == kImageVersionOk) {
    // The parts are separate whole numbers: 1 and 10 print as 1.10, which is not 1.1.
    m_strLine.Format(L"%s%u.%u\r\n", label, major, minor);
  } else {
    DorvanePrintW(L"no image version in %ls\n", path);
    m_strLine.Format(L"%s?\r\n", label);
  }
  m_strList += m_strLine;
  DorvanePrintW(L"%ls", m_strLine.GetString());
}
