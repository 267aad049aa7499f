#include "config_file.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace {

// What one line read of the C runtime with a 512-byte buffer returns.
constexpr size_t kLineBytes = 511;
const char* const kTrimSet = " \t\n\r=:";

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(kTrimSet);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(kTrimSet);
  return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

// A comment as written: trimmed, and marked with "; " unless it already
// begins with ";" or "#".
std::string FormatComment(const std::string& comment) {
  std::string c = Trim(comment);
  if (!c.empty() && c[0] != ';' && c[0] != '#') c = "; " + c;
  return c;
}

// One written line: the text followed by "\n" (stored as "\r\n", as the
// C runtime's text mode writes it). A text longer than a line read holds is
// written whole; nothing is cut.
void WriteLine(std::string& out, const std::string& text) {
  out += text;
  out += '\n';
}

std::wstring TempName(const std::wstring& path) { return path + L".tmp"; }

// The file's text as a text-mode read gives it: "\r\n" read as "\n" (a
// lone "\r" stays).
std::string FromTextMode(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++)
    if (raw[i] != '\r' || i + 1 == raw.size() || raw[i + 1] != '\n') out += raw[i];
  return out;
}

std::string ToTextMode(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool ReadWholeFile(const std::wstring& path, std::string* data) {
  HANDLE h =
      CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  data->clear();
  char buf[16384];
  DWORD got = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(h, buf, sizeof(buf), &got, nullptr)) {
      // A part of the file must not be taken for all of it: the object
      // would write the part back over the whole.
      ok = false;
      break;
    }
    if (got == 0) break;
    data->append(buf, got);
  }
  CloseHandle(h);
  *data = FromTextMode(*data);
  return ok;
}

bool WriteWholeFile(const std::wstring& path, const std::string& data) {
  HANDLE h = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  size_t pos = 0;
  bool ok = true;
  while (ok && pos < data.size()) {
    ok = WriteFile(h, data.data() + pos, (DWORD)(data.size() - pos), &done, nullptr) && done > 0;
    pos += done;
  }
  if (ok) ok = FlushFileBuffers(h);
  if (!CloseHandle(h)) ok = false;
  return ok;
}

}  // namespace

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), out.data(), n);
  return out;
}

std::string WideToAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), out.data(), n, nullptr, nullptr);
  return out;
}

CConfigFile::CConfigFile() { m_sections.push_back(std::make_unique<ConfigSection>()); }

CConfigFile::~CConfigFile() {
  if (m_bDirty) Save();
  Clear();
}

BOOL CConfigFile::Load(const char* path) {
  m_bLoaded = false;
  if (!path) return FALSE;
  std::wstring wpath = AnsiToWide(path);
  std::string data;
  if (!ReadWholeFile(wpath, &data)) {
    // A Save interrupted between removing the old file and renaming the new
    // one leaves only the complete temporary copy: put it back in place.
    std::wstring tmp = TempName(wpath);
    if (GetFileAttributes(wpath.c_str()) != INVALID_FILE_ATTRIBUTES ||
        GetFileAttributes(tmp.c_str()) == INVALID_FILE_ATTRIBUTES || !MoveFile(tmp.c_str(), wpath.c_str()) ||
        !ReadWholeFile(wpath, &data)) {
      return FALSE;
    }
  }

  int saved = m_nFlags;
  m_nFlags |= CFG_AUTO_SECTIONS | CFG_AUTO_KEYS;
  ConfigSection* current = m_sections.empty() ? nullptr : m_sections.front().get();
  if (!current) {
    m_sections.push_back(std::make_unique<ConfigSection>());
    current = m_sections.front().get();
  }
  std::string pending;
  size_t pos = 0;
  while (pos < data.size()) {
    // One line read: up to and with "\n", at most kLineBytes bytes; the text
    // ends at a NUL byte as it would in the read buffer.
    size_t end = data.find('\n', pos);
    size_t len = (end == std::string::npos ? data.size() : end + 1) - pos;
    if (len > kLineBytes) len = kLineBytes;
    std::string line = data.substr(pos, len);
    pos += len;
    size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    HandleLine(Trim(line), current, pending);
  }
  m_nFlags = (m_nFlags & ~(CFG_AUTO_SECTIONS | CFG_AUTO_KEYS)) | (saved & (CFG_AUTO_SECTIONS | CFG_AUTO_KEYS));
  m_bLoaded = true;
  SetFileName(path);
  return TRUE;
}

void CConfigFile::HandleLine(std::string line, ConfigSection*& current, std::string& pending) {
  if (line.empty()) return;
  if (line[0] == ';' || line[0] == '#') {
    pending += "\n" + line;
    return;
  }
  if (line[0] == '[') {
    std::string name = line.substr(1);
    size_t close = name.rfind(']');
    if (close != std::string::npos) name.erase(close, 1);  // text after "]" stays in the name
    if (ConfigSection* found = FindSection(name.c_str())) {
      current = found;  // the comment before a repeated header is dropped
    } else {
      CreateSection(name.c_str(), pending.c_str());
      current = m_sections.back().get();
    }
    pending.clear();
    return;
  }
  size_t sep = line.find_first_of("=:");
  std::string key = Trim(line.substr(0, sep));
  std::string value = sep == std::string::npos ? std::string() : line.substr(sep + 1);
  if (key.empty() || value.empty()) return;  // the pending comment waits for the next stored key
  SetKey(current, key, value, pending);
  pending.clear();
}

std::string CConfigFile::Format() const {
  std::string out;
  for (const auto& sec : m_sections) {
    bool comment = false;
    std::string c = FormatComment(sec->comment);
    if (!c.empty()) {
      WriteLine(out, "\n" + c);
      comment = true;
    }
    if (!sec->name.empty()) WriteLine(out, (comment ? "[" : "\n[") + sec->name + "]");
    for (const auto& key : sec->keys) {
      if (key->name.empty()) continue;
      std::string kc = FormatComment(key->comment);
      if (kc.empty())
        WriteLine(out, key->name + "=" + key->value);
      else
        WriteLine(out, "\n" + kc + "\n" + key->name + "=" + key->value);
    }
  }
  return out;
}

BOOL CConfigFile::Save() {
  if (GetKeyCount() == 0 && m_sections.empty()) return FALSE;
  if (m_strFileName.empty()) return FALSE;
  std::wstring path = AnsiToWide(m_strFileName);
  std::wstring tmp = TempName(path);
  if (!WriteWholeFile(tmp, ToTextMode(Format()))) {
    DeleteFile(tmp.c_str());
    return FALSE;
  }
  // The old file goes only once the new text is complete on disk; until the
  // rename, Load finds the temporary copy.
  if (GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFile(path.c_str())) {
    DeleteFile(tmp.c_str());
    return FALSE;
  }
  if (!MoveFile(tmp.c_str(), path.c_str())) return FALSE;
  m_bDirty = false;
  return TRUE;
}

void CConfigFile::SetFileName(const char* name) {
  if (!name) name = "";
  if (!m_strFileName.empty() && !SameName(m_strFileName, name)) m_bDirty = true;
  m_strFileName = name;
}

void CConfigFile::Clear() {
  m_bDirty = false;
  m_strFileName.clear();
  m_sections.clear();
}

BOOL CConfigFile::CreateSection(const char* name, const char* comment) {
  if (!name) name = "";
  if (FindSection(name)) return FALSE;
  auto sec = std::make_unique<ConfigSection>();
  sec->name = name;
  sec->comment = comment ? comment : "";
  m_sections.push_back(std::move(sec));
  m_bDirty = true;
  return TRUE;
}

BOOL CConfigFile::SetKey(ConfigSection* sec, const std::string& key, const std::string& value,
                         const std::string& comment) {
  for (auto& k : sec->keys) {
    if (SameName(k->name, key.c_str())) {
      k->value = value;
      k->comment = comment;
      m_bDirty = true;
      return TRUE;
    }
  }
  if (!(m_nFlags & CFG_AUTO_KEYS)) return FALSE;
  auto k = std::make_unique<ConfigKey>();
  k->name = key;
  k->value = value;
  k->comment = comment;
  sec->keys.push_back(std::move(k));
  m_bDirty = true;
  return TRUE;
}

BOOL CConfigFile::SetValue(const char* key, const char* value, const char* comment, const char* section) {
  if (!key) return FALSE;
  if (!section) section = "";
  ConfigSection* sec = FindSection(section);
  if (!sec) {
    if (!(m_nFlags & CFG_AUTO_SECTIONS) || !CreateSection(section, "")) return FALSE;
    sec = m_sections.back().get();
  }
  return SetKey(sec, key, value ? value : "", comment ? comment : "");
}

ConfigSection* CConfigFile::FindSection(const char* name) const {
  if (!name) name = "";
  for (const auto& sec : m_sections)
    if (SameName(sec->name, name)) return sec.get();
  return nullptr;
}

ConfigKey* CConfigFile::FindKey(const char* key, const char* section) const {
  ConfigSection* sec = FindSection(section);
  if (!sec || !key) return nullptr;
  for (const auto& k : sec->keys)
    if (SameName(k->name, key)) return k.get();
  return nullptr;
}

std::string CConfigFile::GetValue(const char* key, const char* section) const {
  ConfigKey* k = FindKey(key, section);
  return k ? k->value : std::string();
}

std::string CConfigFile::GetString(const char* key, const char* section, const char* def) const {
  std::string v = GetValue(key, section);
  if (v.empty()) return def ? def : "";
  return v;
}

int CConfigFile::GetInt(const char* key, const char* section, int def) const {
  std::string v = GetValue(key, section);
  if (v.empty()) return def;
  return atoi(v.c_str());
}

int CConfigFile::GetKeyCount() const {
  int n = 0;
  for (const auto& sec : m_sections) n += (int)sec->keys.size();
  return n;
}

const wchar_t* CConfigFile::GetWideString(const char* section, const char* key, const char* def) {
  std::wstring w = AnsiToWide(GetString(key, section, def));
  size_t b = 0, e = w.size();
  while (b < e && iswspace(w[b])) b++;
  while (e > b && iswspace(w[e - 1])) e--;
  m_strResult = w.substr(b, e - b);
  return m_strResult.c_str();
}
