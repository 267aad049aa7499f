// Test and benchmark helpers: real files and folders on the terminal's CE
// file system, written and read through the platform.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace testtree {

// Removes everything under the terminal's file system root.
void WipeFileSystem();
// Creates every folder of path (a folder path).
void MakeFolders(const std::wstring& folder);
// Writes a file (creating its folders) with the given bytes.
void WriteText(const std::wstring& path, const std::string& text);
// The file's bytes, or "<missing>".
std::string ReadText(const std::wstring& path);
bool Exists(const std::wstring& path);
// Moves the file's last-write time by seconds.
void TouchTime(const std::wstring& path, int seconds);
// Every file under root: path relative to root -> content.
std::map<std::wstring, std::string> Snapshot(const std::wstring& root);
// A generated tree of files files with total bytes over depth levels.
void Generate(const std::wstring& root, int files, uint64_t bytes, int depth);
// Makes a folder impossible to list for this thread (as root too) while
// the object lives: its permissions are taken away, and so is the
// thread's right to pass over them.
class ScopedUnlistable {
 public:
  explicit ScopedUnlistable(const std::wstring& folder);
  ~ScopedUnlistable();

 private:
  std::string m_host;
};
// The host path of a CE path.
std::string HostPath(const std::wstring& path);

}  // namespace testtree
