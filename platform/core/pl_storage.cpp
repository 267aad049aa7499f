// The storage manager's stores and partitions, emulated: opening, the
// information record and dismounts (recorded in <root>/run/dismounted).
#include <cstdio>
#include <cwctype>

#include "pl_fs.h"

namespace {

const int kPartitions = 4;

struct PlStore : PlObject {
  PlObjType type() const override { return PlObjType::Other; }
  std::wstring store;      // "DSK2:"
  std::wstring partition;  // "" for the store itself
};

// An empty partition name marks a store, so a store handle is refused where a partition is asked
// for, and the other way round. A handle to another kind of object fails the cast and is refused
// too.
std::shared_ptr<PlStore> get_store(HANDLE h, bool partition) {
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  auto s = std::dynamic_pointer_cast<PlStore>(o);
  if (!s || s->partition.empty() == partition) return pl_fail(ERROR_INVALID_HANDLE, nullptr);
  return s;
}

// Appends, so earlier dismounts stay listed: "DSK2:" for a store, "DSK2: Part00" for a partition.
bool record_dismount(const std::wstring& line) {
  std::string dir = pl_run_dir();
  pl_make_dirs(dir);
  FILE* f = fopen((dir + "/dismounted").c_str(), "a");
  if (!f) return pl_fail(ERROR_GEN_FAILURE, false);
  fprintf(f, "%s\n", pl_to_utf8(line).c_str());
  fclose(f);
  return true;
}

}  // namespace

// Case does not matter: "dsk2:" opens as "DSK2:", while "DSK0:" and "DSK10:" are not found.
HANDLE OpenStore(LPCWSTR name) {
  if (!name) return pl_fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  std::wstring n = name;
  for (auto& c : n) c = (wchar_t)towupper((wint_t)c);
  // The length is tested first, so the indexes after it stay within the name.
  if (n.size() != 5 || n.compare(0, 3, L"DSK") != 0 || n[3] < L'1' || n[3] > L'9' || n[4] != L':') {
    return pl_fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  auto s = std::make_shared<PlStore>();
  s->store = n;
  return pl_handle_alloc(s);
}

BOOL GetStoreInfo(HANDLE store, PSTOREINFO info) {
  auto s = get_store(store, false);
  if (!s) return FALSE;
  // The caller must fill in cbSize beforehand; the clearing below wipes it, so it is set again.
  if (!info || info->cbSize != sizeof(STOREINFO)) return pl_fail(ERROR_INVALID_PARAMETER);
  *info = STOREINFO{};
  info->cbSize = sizeof(STOREINFO);
  wcsncpy(info->szDeviceName, s->store.c_str(), 7);
  // The digit of the device name numbers the store: "DSK2:" becomes "Store 2".
  wcsncpy(info->szStoreName, (L"Store " + s->store.substr(3, 1)).c_str(), 31);
  info->sdi.cbSize = sizeof(STORAGEDEVICEINFO);
  info->dwBytesPerSector = 512;
  // 8,388,608 sectors of 512 bytes; half of them are reported free.
  info->snNumSectors = 4u * 1024 * 1024 * 2;  // 4 GiB
  info->snFreeSectors = info->snNumSectors / 2;
  info->dwPartitionCount = 1;
  info->dwMountCount = 1;
  return TRUE;
}

// Takes Part00 to Part03 in any case. The new object copies the store's name, so it does not
// depend on the store's object afterwards.
HANDLE OpenPartition(HANDLE store, LPCWSTR partitionName) {
  auto s = get_store(store, false);
  if (!s) return INVALID_HANDLE_VALUE;
  if (!partitionName) return pl_fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  std::wstring p = partitionName;
  bool ok = false;
  for (int i = 0; i < kPartitions && !ok; i++) {
    wchar_t want[8];
    swprintf(want, 8, L"Part%02d", i);
    ok = _wcsicmp(p.c_str(), want) == 0;
  }
  if (!ok) return pl_fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  auto part = std::make_shared<PlStore>();
  part->store = s->store;
  // Kept as the caller spelled it, so "part01" also appears that way in the dismount record.
  part->partition = p;
  return pl_handle_alloc(part);
}

// A wrong handle ends this before anything is recorded. The handle itself is not closed here.
BOOL DismountPartition(HANDLE partition) {
  auto p = get_store(partition, true);
  return p && record_dismount(p->store + L" " + p->partition);
}

// Writes one line for the store alone, none for its partitions; a partition handle is refused.
BOOL DismountStore(HANDLE store) {
  auto s = get_store(store, false);
  return s && record_dismount(s->store);
}
