// The navigation-data cache. The navigation program works on a copy of its
// data on the RAM memory disk "\Wendix", lost at power-off; the durable copy
// lies on internal flash. At boot the Launcher takes an update from the SD
// card into flash, copies flash to the memory disk and records every file it
// copied; each backup run copies back to flash the files that are new or
// changed on the memory disk and deletes those that vanished from it.
// No step ever leaves flash without a good copy of a file.
#pragma once

#include <windows.h>

#include "file_info.h"

#define NavDataUpdateRoot L"\\SDMMC\\Wendix"
#define NavDataUpdateFolder L"\\SDMMC\\Wendix\\Zorkel"
#define NavDataFlashCopy L"\\Residentflash\\Zorkel"
#define NavDataFlashCopy2 L"\\Residentflash\\Zorkel2"
#define NavDataFlashRoot L"\\ResidentFlash"
#define MemoryDisk L"\\Wendix"
#define MemoryDiskData L"\\Wendix\\Zorkel"

// The process-wide list, filled at boot and used by every backup run.
CFileInfoList& GetNaviFileList();

// Boot: the SD-card update into flash, leftovers of interrupted copies,
// flash to the memory disk, and the records of what was copied.
void CacheNaviDataToMemoryDisk();
// The backup run of WM_BACKUP_NAVI_DATA: debug listings, DoBackup, summary.
void OnBackupNaviData();
// Copies back changed and new files, deletes vanished ones; counters in list.
void DoBackup(CFileInfoList& list);
