/*
 * Gives tests a real file tree to work on, reached by CE paths through the platform's file calls.
 * Setup failures throw, so a test stops instead of running on a half-built tree, while reads
 * report a file that can't be opened as a marker text. Permissions and the wipe work on the host
 * side, where CE paths are mapped to host paths.
 */
#include "tree_testing.h"

#include <linux/capability.h>
#include <pl_platform.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "scratch_root.h"

namespace testtree {

std::string HostPath(const std::wstring& path) {
  std::string host;
  if (!pl_map_path(path.c_str(), &host)) throw std::runtime_error("unmappable path");
  return host;
}

namespace {

// Raises or drops the thread's effective rights to pass over file permissions.
void SetOverride(bool on) {
  __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the capability interface fills two blocks of 32 bits; both capabilities used here
  // lie in the first.
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &hdr, data) != 0) return;
  const uint32_t bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  // Only the effective set changes. The permitted set keeps the rights, so they can be raised
  // again later, and the mask avoids asking for rights the thread was never permitted.
  if (on)
    data[0].effective |= bits & data[0].permitted;
  else
    data[0].effective &= ~bits;
  syscall(SYS_capset, &hdr, data);
}

}  // namespace

ScopedUnlistable::ScopedUnlistable(const std::wstring& folder) : m_host(HostPath(folder)) {
  // Mode 0 alone wouldn't stop root, so the override rights go as well.
  chmod(m_host.c_str(), 0);
  SetOverride(false);
}

ScopedUnlistable::~ScopedUnlistable() {
  SetOverride(true);
  chmod(m_host.c_str(), 0755);
}

void WipeFileSystem() {
  // Only ever a root this program was given or made: never the user's device.
  if (!scratch::owned()) {
    std::fprintf(stderr, "refusing to empty %s: this program did not make that device root\n", pl_fs_dir().c_str());
    std::abort();
  }
  std::error_code ec;
  // Errors go to ec instead of throwing, and the root folder itself stays.
  for (const auto& e : std::filesystem::directory_iterator(pl_fs_dir(), ec)) std::filesystem::remove_all(e.path(), ec);
}

void MakeFolders(const std::wstring& folder) {
  for (size_t pos = 1; pos != std::wstring::npos;) {
    // For "\A\B" this creates "\A", then "\A\B" once find returns npos. Folders that already exist
    // make CreateDirectory fail, which is ignored.
    pos = folder.find(L'\\', pos + 1);
    CreateDirectory(folder.substr(0, pos).c_str(), nullptr);
  }
}

void WriteText(const std::wstring& path, const std::string& text) {
  MakeFolders(path.substr(0, path.rfind(L'\\')));
  HANDLE h = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create test file");
  DWORD done = 0;
  // An empty text skips the write and leaves a file of zero length.
  if (!text.empty() && !WriteFile(h, text.data(), (DWORD)text.size(), &done, nullptr))
    throw std::runtime_error("cannot write test file");
  CloseHandle(h);
}

std::string ReadText(const std::wstring& path) {
  HANDLE h = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // Keeps a missing file apart from an empty one, which gives "".
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

bool Exists(const std::wstring& path) { return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void TouchTime(const std::wstring& path, int seconds) {
  HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open test file");
  FILETIME c, a, w;
  GetFileTime(h, &c, &a, &w);
  ULARGE_INTEGER t;
  t.LowPart = w.dwLowDateTime;
  t.HighPart = w.dwHighDateTime;
  // File times count 100 ns steps, so a second is 10000000. Negative seconds wrap in the unsigned
  // sum and so move the time back.
  t.QuadPart += (ULONGLONG)((LONGLONG)seconds * 10000000LL);
  w.dwLowDateTime = t.LowPart;
  w.dwHighDateTime = t.HighPart;
  SetFileTime(h, nullptr, nullptr, &w);
  CloseHandle(h);
}

static void SnapshotInto(const std::wstring& folder, const std::wstring& rel,
                         std::map<std::wstring, std::string>* out) {
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile((folder + L"\\*.*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  // The listing is finished and its handle closed before going deeper, so nested folders don't
  // hold searches open.
  std::vector<WIN32_FIND_DATA> entries;
  do entries.push_back(fd);
  while (FindNextFile(h, &fd));
  FindClose(h);
  for (const auto& e : entries) {
    std::wstring name = e.cFileName;
    // Gives keys such as "Map\a.dat". Folders get no key of their own, so an empty one leaves no
    // trace.
    std::wstring r = rel.empty() ? name : rel + L"\\" + name;
    if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      SnapshotInto(folder + L"\\" + name, r, out);
    else
      (*out)[r] = ReadText(folder + L"\\" + name);
  }
}

std::map<std::wstring, std::string> Snapshot(const std::wstring& root) {
  std::map<std::wstring, std::string> out;
  SnapshotInto(root, L"", &out);
  return out;
}

// Needs files above 0 and bytes no smaller than files, for the division and for block[0]. Depth 2
// gives 100 leaf folders; depth 0 uses root itself.
void Generate(const std::wstring& root, int files, uint64_t bytes, int depth) {
  // Ten folders per level; files spread over the deepest folders.
  std::vector<std::wstring> leaves{root};
  for (int level = 0; level < depth; level++) {
    std::vector<std::wstring> next;
    for (const auto& f : leaves)
      for (int i = 0; i < 10; i++) next.push_back(f + L"\\d" + std::to_wstring(level) + L"_" + std::to_wstring(i));
    leaves.swap(next);
  }
  for (const auto& f : leaves) MakeFolders(f);
  // The division rounds down: 1000 bytes over 3 files make 333 each, 999 in all.
  std::string block(bytes / files, 'x');
  for (int i = 0; i < files; i++) {
    block[0] = (char)('a' + i % 26);
    // With 10 leaves, file 12 goes to leaf 2, "d0_2\f12.dat".
    WriteText(leaves[i % leaves.size()] + L"\\f" + std::to_wstring(i) + L".dat", block);
  }
}

}  // namespace testtree
