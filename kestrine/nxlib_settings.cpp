// The player's settings file ("%s.ini", section "main") and the channel file
// of the region ("%s_channel%02d.ini"), named after the executable. The
// settings text is kept as UTF-8 on disk.
//
// A file is rewritten as a complete new file beside it ("<name>.new"), which
// then takes the old one's place: a power cut leaves the old file or the new,
// never an empty or half one. A cut between removing the old file and
// renaming the new leaves only the new: the next read puts it in place.
#include <string>
#include <vector>

#include "nxlib_ini.h"
#include "nxlib_state.h"
#include "nxlib_trace.h"

namespace {

// The names derived from the executable's path. The extra room past MAX_PATH is for the suffixes:
// a base of at most 259 characters plus "_channel00.ini" and the terminator takes 274 of the 276
// in channel.
struct FileNames {
  wchar_t modulePath[MAX_PATH];
  wchar_t base[MAX_PATH];
  wchar_t settings[MAX_PATH + 8];
  wchar_t channel[MAX_PATH + 16];
  wchar_t capture[MAX_PATH + 8];
  wchar_t overridePath[MAX_PATH];
};
FileNames g_files;

std::wstring NewName(LPCWSTR path) { return std::wstring(path) + L".new"; }

bool Exists(LPCWSTR path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// Reads at most limit bytes; a longer file is cut there without an error. An empty file succeeds
// with empty data, while false means that it could not be opened or read.
bool ReadWholeFile(LPCWSTR path, std::vector<uint8_t>* data, size_t limit) {
  HANDLE f = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The new copy is used only when the file itself is absent. A file that exists but cannot be
  // opened, for instance because another handle denies sharing, must not be replaced here.
  if (f == INVALID_HANDLE_VALUE && !Exists(path) && Exists(NewName(path).c_str()) &&
      MoveFile(NewName(path).c_str(), path)) {
    nxlib_Trace("NxLib> %ls put back from its new copy", path);
    f = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(f, nullptr);
  if (size == INVALID_FILE_SIZE) size = 0;
  if (size > limit) size = (DWORD)limit;
  data->resize(size);
  DWORD read = 0;
  BOOL ok = size == 0 || ReadFile(f, data->data(), size, &read, nullptr);
  CloseHandle(f);
  if (!ok) return false;
  data->resize(read);
  return true;
}

// Returns true only when the data stands under its final name. The old file is touched last, after
// the new one is written, flushed and closed.
bool WriteWholeFile(LPCWSTR path, const void* data, size_t size) {
  std::wstring fresh = NewName(path);
  HANDLE f = CreateFile(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A write may succeed with fewer bytes than asked, so the count is compared too. The flush has
  // to come before the old file is deleted, or a power cut could lose both.
  bool ok = (size == 0 || WriteFile(f, data, (DWORD)size, &written, nullptr)) && written == size && FlushFileBuffers(f);
  if (!CloseHandle(f)) ok = false;
  // MoveFile does not replace an existing target, so the old file has to go first.
  if (ok && Exists(path) && !DeleteFile(path)) ok = false;
  if (ok && !MoveFile(fresh.c_str(), path)) {
    // The new file is complete: the next read puts it in place.
    nxlib_Trace("NxLib> %ls not renamed over %ls", fresh.c_str(), path);
    // By now the old file is gone, so the new one is the only copy and must not be deleted as in
    // the branch below.
    return false;
  }
  if (!ok) {
    nxlib_Trace("NxLib> %ls not written, the old file stays", path);
    DeleteFile(fresh.c_str());
  }
  return ok;
}

// An absent, unreadable or empty file gives empty text, and callers cannot tell these apart. The
// first conversion call only measures; lengths are passed explicitly, so no terminator is counted.
std::wstring ReadText(LPCWSTR path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, 1u << 20) || bytes.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<LPCSTR>(bytes.data()), (int)bytes.size(), nullptr, 0);
  std::wstring text((size_t)(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<LPCSTR>(bytes.data()), (int)bytes.size(), text.data(), n);
  return text;
}

bool WriteText(LPCWSTR path, const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string bytes((size_t)(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), bytes.data(), n, nullptr, nullptr);
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

void SetChannelFileName(int region) { wsprintf(g_files.channel, L"%s_channel%02d.ini", g_files.base, region); }

}  // namespace

// Takes effect at the next nxlib_InitFileNames; null goes back to the path of the running
// executable.
void nxlib_SetModulePath(LPCWSTR path) {
  g_files.overridePath[0] = 0;
  if (path) StringCchCopy(g_files.overridePath, MAX_PATH, path);
}

// Has to run before any file access here, since it fills the names the other functions use. With
// "\Programs\Kestrine.exe" the settings are "\Programs\Kestrine.ini" and the channel file
// "\Programs\Kestrine_channel00.ini", until nxlib_SetRegion picks another region.
int nxlib_InitFileNames() {
  if (g_files.overridePath[0])
    StringCchCopy(g_files.modulePath, MAX_PATH, g_files.overridePath);
  else if (!GetModuleFileName(nullptr, g_files.modulePath, MAX_PATH))
    g_files.modulePath[0] = 0;
  // Base name: the path without the extension that follows the last '\'.
  std::wstring path = g_files.modulePath;
  size_t slash = path.rfind(L'\\');
  size_t dot = path.rfind(L'.');
  // A dot before the last backslash belongs to a folder name, so it does not count as an
  // extension.
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.resize(dot);
  if (path.size() > MAX_PATH - 1) path.resize(MAX_PATH - 1);
  StringCchCopy(g_files.base, MAX_PATH, path.c_str());
  wsprintf(g_files.settings, L"%s.ini", g_files.base);
  wsprintf(g_files.capture, L"%s.ts", g_files.base);
  SetChannelFileName(0);
  nxlib_SetDefaultSettings();
  return 1;
}

LPCWSTR nxlib_SettingsFileName() { return g_files.settings; }
LPCWSTR nxlib_ChannelFileName() { return g_files.channel; }
LPCWSTR nxlib_CaptureFileName() { return g_files.capture; }

// Returns the length copied and terminates out whenever it has room. A stored value that does not
// fit is not cut but replaced by def, and only def is cut: with capacity 8, a stored value of 8
// characters gives def, shortened to 7 if need be.
int IniReadString(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, int capacity, LPCWSTR file) {
  if (!out || capacity <= 0) return 0;
  std::wstring value;
  if (!section || !key || !file || !ini_GetValue(ReadText(file), section, key, &value) ||
      value.size() >= (size_t)capacity)
    value = def ? def : L"";
  if (value.size() >= (size_t)capacity) value.resize((size_t)capacity - 1);
  wmemcpy(out, value.c_str(), value.size() + 1);
  return (int)value.size();
}

// Changes one key by reading the whole file and writing it all back, so every call costs a full
// file replacement. An absent file starts as empty text and is created.
int IniWriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
  if (!section || !key || !value || !file) return 0;
  std::wstring text = ReadText(file);
  ini_SetValue(&text, section, key, value);
  return WriteText(file, text) ? 1 : 0;
}

// Returns 0 when a value was found and -1 otherwise, unlike IniWriteInt, which returns 1 for
// success. A missing key, an empty value and one too long for buf all count as not found, and *out
// is then left alone.
int IniReadInt(LPCWSTR key, int32_t* out) {
  wchar_t buf[NX_INI_CAPACITY];
  IniReadString(L"main", key, L"", buf, NX_INI_CAPACITY, g_files.settings);
  if (buf[0] == 0) return -1;
  if (out) *out = ini_LeadingInt(buf);
  return 0;
}

int IniWriteInt(LPCWSTR key, int32_t value) {
  // The longest value, -2147483648, takes 12 characters with its terminator.
  wchar_t buf[16];
  wsprintf(buf, L"%d", value);
  return IniWriteString(L"main", key, buf, g_files.settings);
}

void nxlib_LoadConfig() {
  NxSettings& s = g_nxdb.settings;
  int32_t v = 0;
  // A missing or out-of-range region or volume is replaced in memory and also written back, so the
  // file is valid at the next start.
  if (IniReadInt(L"rf_region", &v) != 0 || v < 0 || v >= NX_REGION_COUNT) {
    v = 0;
    IniWriteInt(L"rf_region", 0);
  }
  s.region = v;
  if (IniReadInt(L"last_volume", &v) != 0 || v < 0 || v > 1000) {
    v = 500;
    IniWriteInt(L"last_volume", 500);
  }
  s.volume = v;
  struct {
    const wchar_t* key;
    int32_t* field;
  } kept[] = {{L"last_channel_sid", &s.lastSid},
              {L"tpeg_provider", &s.tpegProvider},
              {L"dual_swap_device", &s.dualSwapDevice},
              {L"test_device", &s.testDevice},
              {L"tpeg_timeout", &s.tpegTimeout}};
  // A missing key or a stored 0 leaves the field at what it held before.
  for (auto& k : kept)
    if (IniReadInt(k.key, &v) == 0 && v != 0) *k.field = v;
  if (IniReadInt(L"use_capture", &v) == 0 && v != 0)
    s.useCapture = v;
  else
    IniWriteInt(L"use_capture", 0);
}

void nxlib_SaveLastChannel(int32_t sid) {
  g_nxdb.settings.lastSid = sid;
  IniWriteInt(L"last_channel_sid", sid);
}

// Takes the live volume and region as the new settings. Each key is its own file replacement, so a
// power cut between them can keep the new volume with the old region.
void nxlib_SaveVolumeRegion() {
  g_nxdb.settings.volume = g_nx.volume;
  g_nxdb.settings.region = g_nxdb.region;
  IniWriteInt(L"last_volume", g_nx.volume);
  IniWriteInt(L"rf_region", g_nxdb.region);
}

int nxlib_SetRegion(int32_t region) {
  // The file name follows only an accepted region; after a refusal it still names the previous
  // region's file.
  if (!nxlib_SelectRegion(region)) return 0;
  SetChannelFileName(region);
  return 1;
}

// Loads the file of the region last set, so nxlib_SetRegion comes first. Returns 0 when the file
// is absent or refused.
int nxlib_LoadChannelFile() {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(g_files.channel, &data, 36 + NX_CHANNEL_FILE_MAX_COUNT)) return 0;
  int total = nxlib_DecodeChannelFile(data.data(), data.size());
  if (total == 0) nxlib_Trace("NxLib> channel file refused");
  return total;
}

int nxlib_SaveChannelFile() {
  std::vector<uint8_t> image = nxlib_EncodeChannelFile();
  if (!WriteWholeFile(g_files.channel, image.data(), image.size())) return 0;
  // The count leaves out the 36 bytes that the load limit also adds on top of its maximum.
  return (int)(image.size() - 36);
}
