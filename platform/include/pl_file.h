// Files of the terminal's CE file system. CE paths ("\ResidentFlash\x") map
// under the device root, every component resolved case-insensitively; no
// path can leave the root. Names ending in ':' ("COM7:") open stream drivers.
#pragma once

#include "pl_kernel.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
// Set by FindFirstFile / FindNextFile on an entry that is a link (to a file
// or a folder); the other attributes are those of what it leads to.
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

PLAPI HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                        DWORD flags, HANDLE templ);
PLAPI BOOL ReadFile(HANDLE h, LPVOID buf, DWORD toRead, LPDWORD read, LPOVERLAPPED ov);
PLAPI BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov);
PLAPI DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method);
PLAPI DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh);
PLAPI BOOL FlushFileBuffers(HANDLE h);
PLAPI BOOL SetEndOfFile(HANDLE h);
PLAPI BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME access, LPFILETIME write);
PLAPI BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* access, const FILETIME* write);

PLAPI BOOL DeleteFile(LPCWSTR path);
PLAPI BOOL MoveFile(LPCWSTR from, LPCWSTR to);
PLAPI BOOL CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
PLAPI BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES sa);
PLAPI BOOL RemoveDirectory(LPCWSTR path);
PLAPI DWORD GetFileAttributes(LPCWSTR path);
PLAPI BOOL SetFileAttributes(LPCWSTR path, DWORD attrs);

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard } GET_FILEEX_INFO_LEVELS;
typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;
PLAPI BOOL GetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info);

typedef struct _WIN32_FIND_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATA, *PWIN32_FIND_DATA, *LPWIN32_FIND_DATA;
// "*" and "?" in the last component; no "." or ".." entries, as on CE.
PLAPI HANDLE FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATA data);
typedef enum _FINDEX_INFO_LEVELS { FindExInfoStandard = 0 } FINDEX_INFO_LEVELS;
typedef enum _FINDEX_SEARCH_OPS {
  FindExSearchNameMatch = 0,
  FindExSearchLimitToDirectories = 1,  // only folders are returned
} FINDEX_SEARCH_OPS;
// FindFirstFile with a search: level FindExInfoStandard (data a
// WIN32_FIND_DATA), filter null, flags 0.
PLAPI HANDLE FindFirstFileEx(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                             LPVOID filter, DWORD flags);
PLAPI BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATA data);
PLAPI BOOL FindClose(HANDLE h);

PLAPI BOOL GetDiskFreeSpaceEx(LPCWSTR path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                              PULARGE_INTEGER totalFree);

// ---- devices ----------------------------------------------------------------
PLAPI BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                           LPOVERLAPPED ov);
#define CTL_CODE(DeviceType, Function, Method, Access) \
  (((DWORD)(DeviceType) << 16) | ((DWORD)(Access) << 14) | ((DWORD)(Function) << 2) | (DWORD)(Method))
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 1
#define FILE_WRITE_ACCESS 2
#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_HAL 0x00000101

// Registers a stream driver from its dll path under prefix+index ("NXI", 1
// gives "NXI1:"); the dll path is looked up in the platform's driver table,
// and when it is not there the library is loaded (it installs its driver as
// it loads) and kept loaded until the device is deregistered. A
// deregistration removes the name at once; handles still open keep the
// driver (and its library) until they are closed.
PLAPI HANDLE RegisterDevice(LPCWSTR prefix, DWORD index, LPCWSTR dllPath, DWORD context);
PLAPI BOOL DeregisterDevice(HANDLE device);
PLAPI HANDLE ActivateDevice(LPCWSTR registryPath, DWORD context);
PLAPI BOOL DeactivateDevice(HANDLE device);

// The device manager's record of a device.
typedef struct _DEVMGR_DEVICE_INFORMATION {
  DWORD dwSize;                  // set by the caller: sizeof the record
  HANDLE hDevice;                // the device's registration (for DeregisterDevice);
                                 // NULL for a driver the terminal installed itself
  HANDLE hParentDevice;          // NULL: devices have no bus parent here
  WCHAR szLegacyName[6];         // "NXI1:"
  WCHAR szDeviceKey[MAX_PATH];   // empty
  WCHAR szDeviceName[MAX_PATH];  // "$device\NXI1"
  WCHAR szBusName[MAX_PATH];     // empty
} DEVMGR_DEVICE_INFORMATION, *PDEVMGR_DEVICE_INFORMATION;
// Looks up the device an open device handle belongs to by its name, so that
// a device another part of the program registered can be deregistered.
// FALSE with ERROR_INVALID_HANDLE when file is not an open device,
// ERROR_INVALID_PARAMETER when info is null or dwSize too small, and
// ERROR_DEV_NOT_EXIST when the device has been deregistered since the open.
PLAPI BOOL GetDeviceInformationByFileHandle(HANDLE file, PDEVMGR_DEVICE_INFORMATION info);

// ---- storage manager ----------------------------------------------------------
// The emulated terminal's block stores are "DSK1:" .. "DSK9:", each with
// partitions "Part00" .. "Part03". Dismounts are recorded, one line each
// ("DSK2: Part00", "DSK2:"), in <root>/run/dismounted for the emulated
// terminal to see; the files stay where they are.
typedef ULONGLONG SECTORNUM;
typedef struct _STORAGEDEVICEINFO {
  DWORD cbSize;
  WCHAR szProfile[32];
  DWORD dwDeviceClass;
  DWORD dwDeviceType;
  DWORD dwDeviceFlags;
} STORAGEDEVICEINFO, *PSTORAGEDEVICEINFO;
typedef struct tagSTOREINFO {
  DWORD cbSize;  // sizeof(STOREINFO), set by the caller
  WCHAR szDeviceName[8];
  WCHAR szStoreName[32];
  DWORD dwDeviceClass;
  DWORD dwDeviceType;
  STORAGEDEVICEINFO sdi;
  DWORD dwDeviceFlags;
  SECTORNUM snNumSectors;
  DWORD dwBytesPerSector;
  SECTORNUM snFreeSectors;
  SECTORNUM snBiggestPartCreatable;
  FILETIME ftCreated;
  FILETIME ftLastModified;
  DWORD dwAttributes;
  DWORD dwPartitionCount;
  DWORD dwMountCount;
} STOREINFO, *PSTOREINFO;
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND for an unknown store or partition.
PLAPI HANDLE OpenStore(LPCWSTR deviceName);
PLAPI BOOL GetStoreInfo(HANDLE store, PSTOREINFO info);
PLAPI HANDLE OpenPartition(HANDLE store, LPCWSTR partitionName);
PLAPI BOOL DismountPartition(HANDLE partition);
PLAPI BOOL DismountStore(HANDLE store);

// ---- C runtime wide file calls ----------------------------------------------
#include <cstdio>
PLAPI FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
PLAPI int _wremove(const wchar_t* path);
PLAPI int _wrename(const wchar_t* from, const wchar_t* to);
PLAPI int _wmkdir(const wchar_t* path);
