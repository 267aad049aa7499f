// The data reset: the navigation program's flash folder and the call
// program's history files.
#include "pravik_reset.h"

#include <windows.h>

#include <vector>

#include "cl_string.h"
#include "pravik_middleware.h"

namespace {

// Deletes one folder tree and a fixed list of files, and reports how many deletions failed.
// RunDataReset passes a single counter through DeleteTree, which recurses with the same pointer,
// and then through DeleteFileIfExists, so a failure at any depth reaches the returned total and
// none stops the remaining work.
const wchar_t* const kNavigationFolder = L"\\ResidentFlash\\Zorkel";
const wchar_t* const kCallProgramFiles[] = {
    L"\\ResidentFlash\\Tambor\\VoiceResult.dat",
    L"\\ResidentFlash\\Tambor\\CallHst.dat",
    L"\\ResidentFlash\\Tambor\\SmsHst.dat",
    L"\\ResidentFlash\\Tambor\\disp_control.cfg",
};

std::string narrow(const std::wstring& s) { return CString(s.c_str()).ToAnsi(); }

// A read-only attribute is cleared first; a link's target keeps its own.
bool delete_file(const std::wstring& path, bool link) {
  if (!link) SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFile(path.c_str()) != FALSE;
}

}  // namespace

void DeleteTree(const std::wstring& folder, int* failures) {
  DWORD attrs = GetFileAttributes(folder.c_str());
  // A plain file under this name is treated like a missing folder: it is logged, left alone and
  // not counted.
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    PravikPrint("Do not exist : %s\n", narrow(folder).c_str());
    return;
  }
  // The listing is taken first, so deleting does not disturb it.
  std::vector<WIN32_FIND_DATA> entries;
  WIN32_FIND_DATA fd;
  HANDLE find = FindFirstFile((folder + L"\\*.*").c_str(), &fd);
  // When the listing cannot be opened, the loop has nothing to do and RemoveDirectory below
  // decides: it fails, and is counted, if the folder still has contents.
  if (find != INVALID_HANDLE_VALUE) {
    do entries.push_back(fd);
    while (FindNextFile(find, &fd));
    FindClose(find);
  }
  for (const WIN32_FIND_DATA& e : entries) {
    std::wstring path = folder + L"\\" + e.cFileName;
    bool link = (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a folder also carries the directory attribute; without the link test the recursion
    // would empty the folder it points to.
    if ((e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
      DeleteTree(path, failures);
      continue;  // DeleteTree removed the folder (or counted it)
    }
    if (delete_file(path, link)) {
      PravikPrint("DeleteFile : %s\n", narrow(path).c_str());
    } else {
      PravikPrint("Error! DeleteFile : %s\n", narrow(path).c_str());
      ++*failures;
    }
  }
  // Comes after the entries because RemoveDirectory takes only an empty folder. One undeletable
  // file in a subfolder thus adds 3: the file, the subfolder and this folder.
  SetFileAttributes(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (RemoveDirectory(folder.c_str())) {
    PravikPrint("RemoveDirectory : %s\n", narrow(folder).c_str());
  } else {
    PravikPrint("Error! RemoveDirectory : %s\n", narrow(folder).c_str());
    ++*failures;
  }
}

void DeleteFileIfExists(const std::wstring& path, int* failures) {
  if (GetFileAttributes(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (!delete_file(path, false)) {
    PravikPrint("Error! DeleteFile : %s\n", narrow(path).c_str());
    ++*failures;
  }
}

int RunDataReset() {
  int failures = 0;
  DeleteTree(kNavigationFolder, &failures);
  for (const wchar_t* f : kCallProgramFiles) DeleteFileIfExists(f, &failures);
  return failures;
}
