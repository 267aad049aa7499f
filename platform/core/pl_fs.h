// Files of the CE file system (internal to the core).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "pl_core.h"
#include "pl_platform.h"
#include "pl_text.h"

#include <cstring>

// Result of mapping a CE path.
struct PlPath {
  std::string host;    // host path under fs/
  std::string parent;  // host path of the folder that holds it
  std::string name;    // last component as resolved (existing spelling, else as given)
  bool exists = false;
  bool parentExists = false;
  struct stat st = {};  // of host when it exists (links followed)
};
// Maps a CE path (see pl_map_path). allowWild lets '*' and '?' stand in the
// last component (find patterns; such a component is not looked up, only
// its folder). False with the last error set.
bool pl_resolve(LPCWSTR cePath, PlPath* out, bool allowWild = false);

// The one-call ways for the common case of a path spelled as it exists,
// with no link on the way; -1 whenever pl_resolve must decide instead
// (missing folders, links, bad names), the last error untouched.
// Opens an existing entry (flags without O_CREAT); *host, when given, gets
// its host path. A path in another letter case is spelled from the kept
// listings, and the spelling of its folders is remembered for the next
// path below them, used as long as it opens (only one entry of a name can
// exist in any letter case, so the entry it opens is the one meant).
int pl_open_exact(LPCWSTR cePath, int flags, std::string* host = nullptr);
// Whether name can be one component of a CE path ('*' and '?' allowed with
// allowWild); "." and ".." are not names.
bool pl_valid_name(const std::wstring& name, bool allowWild);
// Creates a new file (flags plus O_CREAT | O_EXCL) when its folder holds no
// entry of that name in any letter case, as the folder's kept listing
// tells; *host gets its host path, *fsBirth whether its file system
// records birth times.
int pl_create_exact(LPCWSTR cePath, int flags, std::string* host, bool* fsBirth);
// The same for a new folder: true when it was made.
bool pl_mkdir_exact(LPCWSTR cePath, std::string* host, bool* fsBirth);

// CE attributes and creation time kept with a file (extended attributes:
// the device root must lie on a file system with user extended attributes,
// such as ext4, xfs or btrfs). pl_attrs_set fails with ERROR_NOT_SUPPORTED
// where they are missing.
DWORD pl_attrs_get(const std::string& host, bool isDir);
bool pl_attrs_set(const std::string& host, DWORD attrs);
// Marks (pl_marks.cpp): a file that may carry CE attributes or a stored
// creation time is marked before they are written; marked trees answer
// which entries to ask. pl_marks_trusted: whether the device root's tree is
// known to be marked throughout (marking an older tree the first time).
// pl_mark_fd / pl_mark_path: marks one file; false (and marks no longer
// trusted) where the file system refuses. pl_known_unmarked: whether an
// entry with statx sx is known to carry none of them.
bool pl_marks_trusted();
bool pl_mark_fd(int fd);
bool pl_mark_path(const std::string& host);
bool pl_known_unmarked(const struct statx& sx);
// Creation time (FILETIME as 100-ns units since 1601).
uint64_t pl_ctime_get(const std::string& host);
void pl_ctime_set(const std::string& host, uint64_t ft);
// Terminal time now as a FILETIME value.
uint64_t pl_filetime_now();
// Host seconds/nanoseconds <-> FILETIME value.
uint64_t pl_timespec_to_ft(const struct timespec& ts);
struct timespec pl_ft_to_timespec(uint64_t ft);
// Fills a WIN32_FILE_ATTRIBUTE_DATA-like set from a host path. False if missing.
bool pl_stat_info(const std::string& host, DWORD* attrs, uint64_t* ctime, uint64_t* mtime, uint64_t* size);

// Attributes, times and size of a host path as the platform reports them.
bool pl_file_info(const std::string& host, WIN32_FILE_ATTRIBUTE_DATA* d);
// An entry named within an open folder (dirfd, name), with its full host
// path for systems that cannot read attributes relative to a folder: host
// itself, or with inFolder host is the folder's path and the entry's is
// made only when asked for (a listing reads thousands that never need it).
// dirfd AT_FDCWD: name is the host path itself.
struct PlAt {
  int dirfd;
  const char* name;
  const std::string& host;
  bool inFolder = false;
  std::string path() const { return inFolder ? host + "/" + name : host; }
};
// pl_file_info for an entry of an open folder: no walk of the full path.
// name "": dirfd is the entry's own descriptor.
bool pl_file_info_at(const PlAt& at, WIN32_FILE_ATTRIBUTE_DATA* d);
DWORD pl_attrs_get_at(const PlAt& at, bool isDir);
// What a find reports of one folder entry.
struct PlEntryInfo {
  std::wstring name;               // as the folder spells it
  WIN32_FILE_ATTRIBUTE_DATA info;  // of what a link leads to, marked FILE_ATTRIBUTE_REPARSE_POINT
  dev_t dev = 0;                   // the entry itself (a link's target)
  ino_t ino = 0;
  bool keep = false;   // its only name is this one (no link, no other hard link)
  bool plain = false;  // kept, and no CE attributes stored with it
};
// Entries are shared between a folder's kept listing and the finds made from it.
using PlEntryRef = std::shared_ptr<const PlEntryInfo>;
// Reads the entry at (named within an open folder; name: its wide name).
// False when it is gone, leads nowhere or its name is too long to report.
bool pl_entry_info_at(const PlAt& at, std::wstring name, PlEntryInfo* e);
// The order in which finds report names: without regard to case, then exactly.
bool pl_name_before(const std::wstring& a, const std::wstring& b);
// pl_ctime_set on an open file.
void pl_ctime_set_fd(int fd, uint64_t ft);
// Records the terminal's time now as the creation time of an entry made
// just now (open as fd, else named by host), unless the file system's own
// birth time of it already reads the same: most entries then carry no
// stored time. fsBirth: 1 when the caller knows that the file system
// records birth times, 0 when it knows it does not, -1 to ask the entry.
void pl_ctime_set_new(int fd, const std::string& host, int fsBirth);

// Share modes between open handles of the device's programs. An open takes
// a share record on fd; the check fails with ERROR_SHARING_VIOLATION.
// access uses GENERIC_READ / GENERIC_WRITE and kShareDelete for delete.
// st is the file's stat (device and inode name it between programs).
const DWORD kAccessDelete = 0x00010000;
// A handle's place in the device-wide open table.
struct PlShareCount {
  std::atomic<uint32_t>* slot = nullptr;
};
// Takes the share records of a new handle on lockFd, counting it in
// *count; pl_share_release(count) once lockFd is closed.
bool pl_share_acquire(int lockFd, const struct stat& st, DWORD access, DWORD share, PlShareCount* count);
void pl_share_release(PlShareCount* count);
// Checks whether an operation needing access (e.g. delete) may proceed
// on host path given every open handle's share mode.
bool pl_share_check_path(const std::string& host, const struct stat& st, DWORD access);
// The same check on a descriptor of the file (one that holds no share record).
bool pl_share_check_fd(int fd, const struct stat& st, DWORD access);

// Fault injection: true (with the last error set) when op should fail now.
// op names the operation and lives as long as the process (a literal).
bool pl_fault_hit(const char* op, LPCWSTR path);

// Opens a C stream on a host path; text mode (CRLF <-> LF) unless mode has 'b'.
FILE* pl_open_stream(const std::string& host, const std::string& mode);

// A host name folded for case-insensitive comparison: two names are the
// same CE name when their folds are equal.
std::string pl_fold_name(const std::string& name);
// Answers from this process's exact listing of folder dir (dirSt: its stat)
// whether it holds an entry named name in any case: *found gets that
// entry's name, "" when there is none. False when no listing can be kept
// for dir; the caller then scans the folder itself.
bool pl_dircache_lookup(const std::string& dir, const struct stat& dirSt, const std::string& name, std::string* found);
// The same for a folder kept and chained (its path known to lead to it
// still): no stat of the folder needed. *birth gets whether its file system
// records birth times. False when dir is not such a folder.
bool pl_dircache_lookup_chained(const std::string& dir, const std::string& name, std::string* found, bool* birth);
// Spells each of names (a chain of folders below root, each in the one
// before) as an entry that exists in that case-insensitively, the given
// spelling first, from kept listings. A listing here may be of another
// folder than the path names by the time it is used: the caller checks
// that the spelled path opens. False when any is missing or not known.
bool pl_dircache_spell(const std::string& root, std::vector<std::string>* names);
// Every entry of folder dir (open as dirfd; dirSt: its stat), sorted with
// pl_name_before, from the kept listing: an entry is read once and then
// answered from memory until inotify reports a change to it (attributes,
// times, data, name) by any program. onlyKept: only when every entry is
// known already, nothing is read. Null when no listing can be kept for
// dir (or, with onlyKept, none is complete); the caller reads the folder.
std::shared_ptr<const std::vector<PlEntryRef>> pl_dircache_entries(const std::string& dir, int dirfd,
                                                                   const struct stat& dirSt, bool onlyKept);
// Whether entry name of folder dir, the file of stat st, is known from a
// kept listing to carry no CE attributes and has not changed since.
bool pl_dircache_plain(const std::string& dir, const std::string& name, const struct stat& st);
// Forgets every listing.
void pl_dircache_clear();
// While one lives on a thread, that thread's lookups read the change queue
// only once: for one file operation whose lookups may answer as of one
// moment (two paths of a copy).
struct PlDircacheOnce {
  PlDircacheOnce();
  ~PlDircacheOnce();
  PlDircacheOnce(const PlDircacheOnce&) = delete;
  PlDircacheOnce& operator=(const PlDircacheOnce&) = delete;
};

// Case-insensitive wildcard match of a name against a pattern (* and ?).
bool pl_wild_match(const std::wstring& pattern, const std::wstring& name);
// Whether cePath names a stream device ("COM7:").
bool pl_is_device_name(LPCWSTR cePath);
HANDLE pl_device_open(LPCWSTR name, DWORD access, DWORD share);
BOOL pl_device_read(HANDLE h, LPVOID buf, DWORD size, LPDWORD read);
BOOL pl_device_write(HANDLE h, LPCVOID buf, DWORD size, LPDWORD written);
