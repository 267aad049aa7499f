// The terminal's registry, kept as one readable text file,
// <root>/registry/registry.txt:
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Korvex]
//   "ProgramPath"=sz:"\\ResidentFlash\\Programs"
//   "Count"=dword:0000000a
//   "Blob"=binary:0102ff
//   "List"=multi_sz:"a","b"
//   @=sz:"the default value"
//   "Odd"=hex(1):4100000042000000
//
// Strings are UTF-8 with \\, \" and \xHH escapes; key names escape '%', '[',
// ']' and control characters as %HH. Data that the typed forms cannot give
// back byte for byte is written as hex(type). Every program keeps the parsed
// tree and re-reads the file when another program has replaced it. A change
// takes the lock file registry.lock, re-reads, applies, writes a temporary
// file and renames it over the old one: a crash never leaves a half-written
// registry. Each save ends with an end line (kEndLine) announced by its
// first line: a file that begins as a save and lacks its end was cut (a
// power cut, a full card), is set aside, never overwritten, and the registry
// comes back from its last good copy (pl_registry_files.h). Any other file is
// taken as it stands, also when a person edited it: every line that reads is
// kept, each line that does not is skipped with a log line, and the file as
// it was is kept aside when a program's save replaces it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "pl_core.h"
#include "pl_debug.h"
#include "pl_platform.h"
#include "pl_registry.h"
#include "pl_registry_files.h"
#include "pl_replace.h"

namespace {

struct Value {
  std::wstring name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Node {
  std::wstring name;
  std::map<std::wstring, std::unique_ptr<Node>> children;  // by folded name
  std::vector<Value> values;                               // in the order they were made
};

std::wstring fold(const std::wstring& s) {
  std::wstring r = s;
  for (auto& c : r) c = (wchar_t)towlower((wint_t)c);
  return r;
}

const struct {
  uintptr_t hkey;
  const wchar_t* name;
} kRoots[] = {
    {0x80000000u, L"HKEY_CLASSES_ROOT"},
    {0x80000001u, L"HKEY_CURRENT_USER"},
    {0x80000002u, L"HKEY_LOCAL_MACHINE"},
    {0x80000003u, L"HKEY_USERS"},
};

// ---- the store ----------------------------------------------------------------
struct Store {
  std::mutex lock;  // guards everything here; taken before the lock file
  Node top;         // children: the four roots
  std::string loadedPath;
  ino_t ino = 0;
  struct timespec mtime = {0, 0};
  off_t size = -1;
  bool skippedLines = false;  // the file loaded has lines that do not read
};

Store& store() {
  static auto* s = new Store;
  return *s;
}

std::string reg_dir() { return pl_root_dir() + "/registry"; }
std::string reg_file() { return reg_dir() + "/registry.txt"; }

// ---- text form --------------------------------------------------------------------
const char* kHex = "0123456789abcdef";

std::string quote(const std::wstring& s) {
  std::string u = pl_to_utf8(s), out = "\"";
  for (unsigned char c : u) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

std::string key_name(const std::wstring& s) {
  std::string u = pl_to_utf8(s), out;
  for (unsigned char c : u) {
    if (c < 0x20 || c == '%' || c == '[' || c == ']') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex_bytes(const std::vector<BYTE>& d) {
  std::string out;
  for (BYTE b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool parse_hex(const std::string& s, std::vector<BYTE>* out) {
  out->clear();
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    int a = hexval(s[i]), b = hexval(s[i + 1]);
    if (a < 0 || b < 0) return false;
    out->push_back((BYTE)(a * 16 + b));
  }
  return true;
}

// Reads a quoted string at s[*i]; advances past it.
bool parse_quoted(const std::string& s, size_t* i, std::wstring* out) {
  if (*i >= s.size() || s[*i] != '"') return false;
  std::string u;
  size_t k = *i + 1;
  for (; k < s.size() && s[k] != '"'; k++) {
    if (s[k] == '\\' && k + 1 < s.size()) {
      k++;
      if (s[k] == 'x' && k + 2 < s.size() && hexval(s[k + 1]) >= 0 && hexval(s[k + 2]) >= 0) {
        u += (char)(hexval(s[k + 1]) * 16 + hexval(s[k + 2]));
        k += 2;
      } else {
        u += s[k];
      }
    } else {
      u += s[k];
    }
  }
  if (k >= s.size()) return false;
  *i = k + 1;
  *out = pl_from_utf8(u);
  return true;
}

std::wstring unkey(const std::string& s) {
  std::string u;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
      u += (char)(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
      i += 2;
    } else {
      u += s[i];
    }
  }
  return pl_from_utf8(u);
}

std::vector<BYTE> wide_bytes(const std::wstring& s) {
  std::vector<BYTE> d((s.size() + 1) * sizeof(wchar_t), 0);
  memcpy(d.data(), s.data(), s.size() * sizeof(wchar_t));
  return d;
}

std::vector<BYTE> multi_bytes(const std::vector<std::wstring>& list) {
  std::wstring all;
  for (const auto& s : list) {
    all += s;
    all += L'\0';
  }
  return wide_bytes(all);
}

// Strings of REG_SZ-like data when they give the same bytes back.
bool as_strings(const Value& v, std::vector<std::wstring>* out) {
  out->clear();
  if (v.data.size() % sizeof(wchar_t) || v.data.empty()) return false;
  std::wstring w(v.data.size() / sizeof(wchar_t), L'\0');
  memcpy(&w[0], v.data.data(), v.data.size());
  if (v.type == REG_MULTI_SZ) {
    size_t start = 0;
    while (start + 1 < w.size()) {
      size_t end = w.find(L'\0', start);
      if (end == std::wstring::npos || end == start) return false;
      out->push_back(w.substr(start, end - start));
      start = end + 1;
    }
    if (multi_bytes(*out) != v.data) return false;
  } else {
    out->push_back(w.substr(0, w.find(L'\0')));
    if (wide_bytes((*out)[0]) != v.data) return false;
  }
  for (const auto& s : *out)
    if (pl_from_utf8(pl_to_utf8(s)) != s) return false;
  return true;
}

std::string value_line(const Value& v) {
  std::string line = v.name.empty() ? "@" : quote(v.name);
  line += "=";
  std::vector<std::wstring> strs;
  if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && as_strings(v, &strs)) {
    line += v.type == REG_SZ ? "sz:" : "expand_sz:";
    line += quote(strs[0]);
  } else if (v.type == REG_MULTI_SZ && as_strings(v, &strs)) {
    line += "multi_sz:";
    for (size_t i = 0; i < strs.size(); i++) {
      if (i) line += ',';
      line += quote(strs[i]);
    }
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    DWORD d;
    memcpy(&d, v.data.data(), 4);
    char buf[16];
    snprintf(buf, sizeof buf, "dword:%08x", (unsigned)d);
    line += buf;
  } else if (v.type == REG_BINARY) {
    line += "binary:" + hex_bytes(v.data);
  } else {
    char head[32];
    snprintf(head, sizeof head, "hex(%u):", (unsigned)v.type);
    line += head;
    line += hex_bytes(v.data);
  }
  return line;
}

bool parse_value(const std::string& line, Value* v) {
  size_t i = 0;
  if (line[0] == '@') {
    v->name.clear();
    i = 1;
  } else if (!parse_quoted(line, &i, &v->name) || v->name.find(L'\0') != std::wstring::npos) {
    return false;  // a name with a NUL could be listed but never named in a call
  }
  if (i >= line.size() || line[i] != '=') return false;
  std::string rest = line.substr(i + 1);
  size_t colon = rest.find(':');
  if (colon == std::string::npos) return false;
  std::string type = rest.substr(0, colon), body = rest.substr(colon + 1);
  size_t k = 0;
  std::wstring s;
  if (type == "sz" || type == "expand_sz") {
    if (!parse_quoted(body, &k, &s)) return false;
    v->type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
    v->data = wide_bytes(s);
  } else if (type == "multi_sz") {
    std::vector<std::wstring> list;
    while (k < body.size()) {
      if (!parse_quoted(body, &k, &s)) return false;
      list.push_back(s);
      if (k < body.size() && body[k] == ',') k++;
    }
    v->type = REG_MULTI_SZ;
    v->data = multi_bytes(list);
  } else if (type == "dword") {
    std::vector<BYTE> b;
    if (body.size() != 8 || !parse_hex(body, &b)) return false;
    DWORD d = ((DWORD)b[0] << 24) | ((DWORD)b[1] << 16) | ((DWORD)b[2] << 8) | b[3];
    v->type = REG_DWORD;
    v->data.resize(4);
    memcpy(v->data.data(), &d, 4);
  } else if (type == "binary") {
    v->type = REG_BINARY;
    if (!parse_hex(body, &v->data)) return false;
  } else if (type.compare(0, 4, "hex(") == 0 && type.back() == ')') {
    v->type = (DWORD)strtoul(type.c_str() + 4, nullptr, 10);
    if (!parse_hex(body, &v->data)) return false;
  } else {
    return false;
  }
  return true;
}

Node* child(Node* n, const std::wstring& name, bool create) {
  auto it = n->children.find(fold(name));
  if (it != n->children.end()) return it->second.get();
  if (!create) return nullptr;
  auto c = std::make_unique<Node>();
  c->name = name;
  Node* raw = c.get();
  n->children[fold(name)] = std::move(c);
  return raw;
}

std::vector<std::wstring> split_path(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::wstring cur;
  for (wchar_t c : path) {
    if (c == L'\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

Value* find_value(Node* n, const std::wstring& name) {
  std::wstring f = fold(name);
  for (auto& v : n->values)
    if (fold(v.name) == f) return &v;
  return nullptr;
}

// Parses the registry's text into top, skipping lines that do not read.
// Returns the number of the first such line (0: every line read); each one
// (number and text) goes to *skipped when given.
int parse_file(const std::string& text, Node* top, std::vector<std::pair<int, std::string>>* skipped = nullptr) {
  top->children.clear();
  top->values.clear();
  for (const auto& r : kRoots) child(top, r.name, true);
  std::istringstream in(text);
  std::string line;
  Node* cur = nullptr;
  int number = 0, bad = 0;
  auto skip = [&](const std::string& l) {
    if (!bad) bad = number;
    if (skipped) skipped->emplace_back(number, l);
  };
  while (std::getline(in, line)) {
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t end = line.rfind(']');
      cur = nullptr;
      if (end == std::string::npos || end < 2) {
        skip(line);
        continue;
      }
      std::vector<std::wstring> parts;
      std::string inner = line.substr(1, end - 1), comp;
      for (size_t i = 0; i <= inner.size(); i++) {
        if (i == inner.size() || inner[i] == '\\') {
          if (!comp.empty()) parts.push_back(unkey(comp));
          comp.clear();
        } else {
          comp += inner[i];
        }
      }
      // A key whose name holds a NUL could be listed but never opened.
      bool unnamable = false;
      for (const std::wstring& part : parts) unnamable |= part.find(L'\0') != std::wstring::npos;
      Node* root = parts.empty() || unnamable ? nullptr : child(top, parts[0], false);
      if (!root) {  // not a known root, or not a name: skipped
        skip(line);
        continue;
      }
      cur = root;
      for (size_t i = 1; i < parts.size(); i++) cur = child(cur, parts[i], true);
      continue;
    }
    Value v;
    if (cur && parse_value(line, &v)) {
      if (Value* old = find_value(cur, v.name))
        *old = v;
      else
        cur->values.push_back(v);
    } else {
      skip(line);
    }
  }
  return bad;
}

// The first and last lines of each save. The first names the end line, so a
// save that lacks it was cut; a file that does not begin as a save (written
// by hand) has no end to lack. Saves made before the end line ended with a
// line end: one of those without it was cut.
const char kSaveHeader[] =
    "; Registry of the emulated terminal: [key], then \"name\"=type:data lines; a save ends with \"; end\".\n";
const char kEndLine[] = "; end\n";
const char kOldSaveHeader[] = "; Registry of the emulated terminal: [key], then \"name\"=type:data lines.\n";

bool begins_with(const std::string& text, const char* start) { return text.compare(0, strlen(start), start) == 0; }

// The end line is there, as a line of its own (its line end may be lost to
// an editor, and lines may follow it).
bool has_end_line(const std::string& text) {
  const std::string end = std::string("\n") + std::string(kEndLine, strlen(kEndLine) - 1);
  for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, at + 1)) {
    size_t after = at + end.size();
    if (after == text.size() || text[after] == '\n' || text[after] == '\r' || text[after] == ' ') return true;
  }
  return false;
}

// Whether the registry's text was cut or is no text at all (0: it is whole
// enough to read), with the number of the line where it breaks and what is
// wrong. Lines that do not read are no damage: they are skipped.
int damaged_at(const std::string& text, std::string* what) {
  if (text.empty()) {
    *what = "empty";
    return 1;
  }
  if (text.find('\0') != std::string::npos) {
    *what = "not text";
    return 1 + (int)std::count(text.begin(), text.begin() + (long)text.find('\0'), '\n');
  }
  bool cut = begins_with(text, kSaveHeader)      ? !has_end_line(text)
             : begins_with(text, kOldSaveHeader) ? text.back() != '\n'
                                                 : false;
  if (cut) {
    *what = "cut";
    return 1 + (int)std::count(text.begin(), text.end(), '\n') - (text.back() == '\n' ? 1 : 0);
  }
  return 0;
}

// Reads the registry's text into top; logs each line that does not read (it
// is skipped). True when some line was skipped.
bool read_into(const std::string& path, const std::string& text, Node* top) {
  std::vector<std::pair<int, std::string>> skipped;
  parse_file(text, top, &skipped);
  for (const auto& [number, line] : skipped) {
    std::string shown = line.substr(0, 120);
    for (char& c : shown)
      if ((unsigned char)c < 0x20) c = '?';
    OutputDebugStringA(("registry: " + path + ":" + std::to_string(number) + " does not read, skipped: " + shown +
                        (line.size() > 120 ? "..." : "") + "\r\n")
                           .c_str());
  }
  return !skipped.empty();
}

void write_node(std::string* out, const Node& n, const std::string& path) {
  if (!n.values.empty() || n.children.empty()) {
    *out += "[" + path + "]\n";
    for (const auto& v : n.values) *out += value_line(v) + "\n";
    *out += "\n";
  }
  for (const auto& [k, c] : n.children) write_node(out, *c, path + "\\" + key_name(c->name));
}

// Holds the registry lock file for a change.
struct FileLock {
  int fd = -1;
  FileLock() {
    pl_make_dirs(reg_dir());
    fd = open((reg_dir() + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~FileLock() {
    if (fd >= 0) close(fd);
  }
};

LONG save(Store& s);

// Re-reads the file when it is not the one loaded. Store lock held; the file
// lock too when locked (else it is taken to recover a damaged file).
void refresh(Store& s, bool locked) {
  std::string path = reg_file();
  struct stat st;
  bool have = stat(path.c_str(), &st) == 0;
  if (path == s.loadedPath && have && st.st_ino == s.ino && st.st_size == s.size &&
      st.st_mtim.tv_sec == s.mtime.tv_sec && st.st_mtim.tv_nsec == s.mtime.tv_nsec)
    return;
  if (path == s.loadedPath && !have && s.size == -1) return;
  std::string text, what;
  if (have) pl_reg::read_text(path, &text);
  bool parsed = have && damaged_at(text, &what) == 0;
  if (parsed) s.skippedLines = read_into(path, text, &s.top);
  if (!parsed && (have || pl_reg::has_copy(path))) {
    // Recovered under the file lock: one program sets the file aside, the
    // others then read what it put in place.
    std::unique_ptr<FileLock> fl;
    if (!locked) fl = std::make_unique<FileLock>();
    std::string recovered;
    auto check = [](const std::string& t, std::string* w) { return damaged_at(t, w); };
    if (pl_reg::recover(path, check, &recovered)) {
      // Written in place at once, as this registry writes it: every program
      // reads the same, and the damaged file stays aside untouched.
      parse_file(recovered, &s.top);
      s.skippedLines = false;
      if (save(s) != ERROR_SUCCESS) {
        s.loadedPath = path;  // kept in memory; no second recovery here
        s.size = -1;
      }
      return;
    }
    // Whole again (another program recovered it meanwhile).
    have = stat(path.c_str(), &st) == 0;
    text.clear();
    if (have) pl_reg::read_text(path, &text);
  }
  if (!parsed) s.skippedLines = read_into(path, text, &s.top);
  s.loadedPath = path;
  s.ino = have ? st.st_ino : 0;
  s.size = have ? st.st_size : -1;
  s.mtime = have ? st.st_mtim : timespec{0, 0};
}

// Writes the tree (pl_replace_file). Store lock and file lock held. A file
// with lines that did not read (edited by hand) is kept aside first: the
// save would drop them.
LONG save(Store& s) {
  std::string text = kSaveHeader;
  text += "\n";
  for (const auto& r : kRoots) {
    Node* root = child(&s.top, r.name, true);
    if (!root->values.empty() || !root->children.empty()) write_node(&text, *root, pl_to_utf8(r.name));
  }
  text += kEndLine;
  std::string path = reg_file();
  if (s.skippedLines && s.loadedPath == path) pl_reg::keep_aside(path, "lines that do not read");
  if (!pl_replace_file(path, text)) {
    s.loadedPath.clear();  // re-read what is really there
    return ERROR_CANTWRITE;
  }
  s.skippedLines = false;
  pl_reg::keep_good(path, text);
  pl_reg::remove_stale_temps(reg_dir());
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    s.loadedPath = path;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
  }
  return ERROR_SUCCESS;
}

// ---- key handles --------------------------------------------------------------------
struct PlKey : PlObject {
  PlObjType type() const override { return PlObjType::RegistryKey; }
  std::vector<std::wstring> path;  // root name first
};

// The path of an open key or predefined root; false for a bad handle.
bool key_path(HKEY key, std::vector<std::wstring>* path) {
  for (const auto& r : kRoots)
    if ((uintptr_t)key == r.hkey) {
      *path = {r.name};
      return true;
    }
  if (!key) return false;
  auto k = pl_handle_get_as<PlKey>((HANDLE)key, PlObjType::RegistryKey);
  if (!k) return false;
  *path = k->path;
  return true;
}

Node* walk(Store& s, const std::vector<std::wstring>& path, bool create, bool* created = nullptr) {
  Node* n = &s.top;
  for (const auto& p : path) {
    Node* c = child(n, p, false);
    if (!c) {
      if (!create) return nullptr;
      c = child(n, p, true);
      if (created) *created = true;
    }
    n = c;
  }
  return n;
}

HKEY new_key(const std::vector<std::wstring>& path) {
  auto k = std::make_shared<PlKey>();
  k->path = path;
  return (HKEY)pl_handle_alloc(k);
}

// Runs a read-only look at the key: fn(node) -> error.
template <class Fn>
LONG with_key(HKEY key, Fn fn) {
  std::vector<std::wstring> path;
  if (!key_path(key, &path)) return ERROR_INVALID_HANDLE;
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  refresh(s, false);
  Node* n = walk(s, path, false);
  if (!n) return ERROR_KEY_DELETED;
  return fn(n);
}

// Runs a change: fn(store, keyPath) -> error; saved when fn succeeds and changed.
template <class Fn>
LONG change(HKEY key, Fn fn) {
  std::vector<std::wstring> path;
  if (!key_path(key, &path)) return ERROR_INVALID_HANDLE;
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  FileLock fl;
  if (fl.fd < 0) return ERROR_CANTWRITE;
  refresh(s, true);
  bool changed = false;
  LONG rc = fn(s, path, &changed);
  if (rc == ERROR_SUCCESS && changed) rc = save(s);
  return rc;
}

bool valid_sub(LPCWSTR sub) { return !sub || wcslen(sub) < 512; }

// Copies a name into a caller's buffer of *len characters (with the NUL).
LONG put_name(const std::wstring& name, LPWSTR buf, LPDWORD len) {
  if (!buf || !len) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *len) {
    *len = (DWORD)name.size();
    return ERROR_MORE_DATA;
  }
  wmemcpy(buf, name.c_str(), name.size() + 1);
  *len = (DWORD)name.size();
  return ERROR_SUCCESS;
}

// Copies value data into a caller's buffer.
LONG put_data(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type) *type = v.type;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!size) return ERROR_SUCCESS;
  DWORD need = (DWORD)v.data.size();
  if (data && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (data && need) memcpy(data, v.data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

}  // namespace

// ---- Win32 calls ------------------------------------------------------------------------
LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!valid_sub(subKey)) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> path;
  LONG rc = with_key(key, [&](Node* n) {
    std::vector<std::wstring> sub = split_path(subKey ? subKey : L"");
    Node* cur = n;
    for (const auto& p : sub)
      if (!(cur = child(cur, p, false))) return (LONG)ERROR_FILE_NOT_FOUND;
    return (LONG)ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  key_path(key, &path);
  for (const auto& p : split_path(subKey ? subKey : L"")) path.push_back(p);
  *result = new_key(path);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                    LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!subKey || !valid_sub(subKey)) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> sub = split_path(subKey);
  for (const auto& p : sub)
    if (p.size() > 255) return ERROR_INVALID_PARAMETER;
  bool created = false;
  std::vector<std::wstring> full;
  LONG rc = change(key, [&](Store& s, const std::vector<std::wstring>& path, bool* changed) {
    if (!walk(s, path, false)) return (LONG)ERROR_KEY_DELETED;
    full = path;
    for (const auto& p : sub) full.push_back(p);
    walk(s, full, true, &created);
    *changed = created;
    return (LONG)ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = new_key(full);
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  return with_key(key, [&](Node* n) {
    Value* v = find_value(n, name ? name : L"");
    if (!v) return (LONG)ERROR_FILE_NOT_FOUND;
    return put_data(*v, type, data, size);
  });
}

LONG RegSetValueEx(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if ((!data && size) || size > 1024 * 1024 || (name && wcslen(name) > 16383)) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
  return change(key, [&](Store& s, const std::vector<std::wstring>& path, bool* changed) {
    Node* n = walk(s, path, false);
    if (!n) return (LONG)ERROR_KEY_DELETED;
    Value v;
    v.name = name ? name : L"";
    v.type = type;
    if (size) v.data.assign(data, data + size);
    if (Value* old = find_value(n, v.name)) {
      v.name = old->name;
      *old = v;
    } else {
      n->values.push_back(v);
    }
    *changed = true;
    return (LONG)ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, LPCWSTR name) {
  return change(key, [&](Store& s, const std::vector<std::wstring>& path, bool* changed) {
    Node* n = walk(s, path, false);
    if (!n) return (LONG)ERROR_KEY_DELETED;
    std::wstring f = fold(name ? name : L"");
    for (auto it = n->values.begin(); it != n->values.end(); ++it)
      if (fold(it->name) == f) {
        n->values.erase(it);
        *changed = true;
        return (LONG)ERROR_SUCCESS;
      }
    return (LONG)ERROR_FILE_NOT_FOUND;
  });
}

// Deletes the key with all its subkeys and values, as CE does.
LONG RegDeleteKey(HKEY key, LPCWSTR subKey) {
  if (!subKey || !valid_sub(subKey)) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> sub = split_path(subKey);
  if (sub.empty()) return ERROR_INVALID_PARAMETER;
  return change(key, [&](Store& s, const std::vector<std::wstring>& path, bool* changed) {
    std::vector<std::wstring> parent = path;
    parent.insert(parent.end(), sub.begin(), sub.end() - 1);
    Node* n = walk(s, parent, false);
    if (!n) return (LONG)ERROR_FILE_NOT_FOUND;
    auto it = n->children.find(fold(sub.back()));
    if (it == n->children.end()) return (LONG)ERROR_FILE_NOT_FOUND;
    n->children.erase(it);
    *changed = true;
    return (LONG)ERROR_SUCCESS;
  });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD reserved, LPWSTR cls, LPDWORD clsLen,
                  PFILETIME lastWrite) {
  return with_key(key, [&](Node* n) {
    if (index >= n->children.size()) return (LONG)ERROR_NO_MORE_ITEMS;
    auto it = n->children.begin();
    std::advance(it, index);
    LONG rc = put_name(it->second->name, name, nameLen);
    if (rc != ERROR_SUCCESS) return rc;
    if (cls && clsLen && *clsLen) cls[0] = 0;
    if (clsLen) *clsLen = 0;
    if (lastWrite) GetSystemTimeAsFileTime(lastWrite);
    return (LONG)ERROR_SUCCESS;
  });
}

LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD dataLen) {
  return with_key(key, [&](Node* n) {
    if (index >= n->values.size()) return (LONG)ERROR_NO_MORE_ITEMS;
    const Value& v = n->values[index];
    LONG rc = put_name(v.name, name, nameLen);
    if (rc != ERROR_SUCCESS) return rc;
    return put_data(v, type, data, dataLen);
  });
}

LONG RegFlushKey(HKEY key) {
  std::vector<std::wstring> path;
  return key_path(key, &path) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegCloseKey(HKEY key) {
  for (const auto& r : kRoots)
    if ((uintptr_t)key == r.hkey) return ERROR_SUCCESS;
  if (!key || !pl_handle_get_as<PlKey>((HANDLE)key, PlObjType::RegistryKey)) return ERROR_INVALID_HANDLE;
  pl_handle_close((HANDLE)key);
  return ERROR_SUCCESS;
}

// ---- drivers named by the registry -------------------------------------------------
// ActivateDevice reads "Prefix", "Index" and "Dll" under HKLM\registryPath.
HANDLE ActivateDevice(LPCWSTR registryPath, DWORD context) {
  HKEY k;
  if (!registryPath || RegOpenKeyEx(HKEY_LOCAL_MACHINE, registryPath, 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return pl_fail(ERROR_FILE_NOT_FOUND, nullptr);
  }
  wchar_t prefix[16] = {}, dll[MAX_PATH] = {};
  DWORD index = 0, size = sizeof prefix - sizeof(wchar_t);
  LONG rc = RegQueryValueEx(k, L"Prefix", nullptr, nullptr, (LPBYTE)prefix, &size);
  size = sizeof dll - sizeof(wchar_t);
  if (rc == ERROR_SUCCESS) rc = RegQueryValueEx(k, L"Dll", nullptr, nullptr, (LPBYTE)dll, &size);
  size = sizeof index;
  if (RegQueryValueEx(k, L"Index", nullptr, nullptr, (LPBYTE)&index, &size) != ERROR_SUCCESS) index = 1;
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return pl_fail(ERROR_BADKEY, nullptr);
  return RegisterDevice(prefix, index, dll, context);
}

BOOL pl_registry_keep_defaults() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  FileLock fl;
  return fl.fd >= 0 && pl_reg::keep_defaults(reg_file());
}
