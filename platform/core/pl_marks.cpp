// Marks on the files that may carry CE attributes or a stored creation
// time: the file system's "no dump" flag (FS_NODUMP_FL), which statx
// reports with every entry at no extra cost. A listing then asks only the
// marked entries for their extended attributes, where it asked every entry.
//
// The mark is set before the extended attribute is written and never taken
// away, so a marked file may carry none, but a file that carries one is
// always marked. The file system root's "user.ce.marks" names the folder
// (device:inode) whose tree is known to be marked throughout: a root made
// before marks, or copied by host tools that keep extended attributes but
// not file flags, carries none or another folder's, and is marked once,
// entry by entry, by the first program that reads it. Until then, and where
// a mark cannot be set, every entry is asked as before.
#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "pl_core.h"
#include "pl_fs.h"

namespace {

const char* kRootMark = "user.ce.marks";

enum class Trust { Unknown, Trusted, Untrusted };

struct MarkState {
  std::mutex lock;
  std::atomic<unsigned> generation{~0u};  // of the device root the trust is for
  std::atomic<Trust> trust{Trust::Unknown};
  // The file system the marked tree lies on: entries of another one (a
  // folder mounted into the tree) were not marked by the walk.
  std::atomic<dev_t> dev{0};
};
MarkState& state() {
  static MarkState& s = *new MarkState;  // outlives static destruction, as the root does
  return s;
}

// The text the root's mark holds for the folder with stat st.
std::string root_mark_text(const struct stat& st) {
  return std::to_string((unsigned long long)st.st_dev) + ":" + std::to_string((unsigned long long)st.st_ino);
}

bool carries_ce(const char* path) {
  char list[1024];
  ssize_t n = llistxattr(path, list, sizeof list);
  if (n < 0) return errno == ERANGE;  // too many names to list: ask it as if it carried them
  for (ssize_t off = 0; off < n; off += (ssize_t)strlen(list + off) + 1)
    if (strncmp(list + off, "user.ce.", 8) == 0) return true;
  return false;
}

bool g_walk_failed = false;  // set by walk_entry; the walk runs under the state's lock

int walk_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type != FTW_F && type != FTW_D) return 0;
  if (carries_ce(path) && !pl_mark_path(path)) {
    g_walk_failed = true;
    return 1;
  }
  return 0;
}

// Marks every entry of the tree at fs that carries CE extended attributes,
// then records the tree as marked. False when a mark cannot be set.
bool mark_tree(const std::string& fs, const struct stat& st) {
  g_walk_failed = false;
  if (nftw(fs.c_str(), walk_entry, 32, FTW_PHYS | FTW_MOUNT) != 0 || g_walk_failed) return false;
  std::string text = root_mark_text(st);
  return setxattr(fs.c_str(), kRootMark, text.data(), text.size(), 0) == 0;
}

// Whether the tree of the device root's file system is known to be marked
// throughout, finding out (and marking it) on the first call for a root.
Trust establish() {
  std::string fs = pl_fs_dir();
  struct stat st;
  // No tree yet: asked again next time.
  if (stat(fs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Trust::Unknown;
  state().dev.store(st.st_dev);
  int fd = open(fs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Trust::Untrusted;
  int flags = 0;
  bool flagsWork = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  if (!flagsWork) return Trust::Untrusted;
  char text[64];
  ssize_t n = getxattr(fs.c_str(), kRootMark, text, sizeof text - 1);
  if (n > 0) {
    text[n] = 0;
    if (root_mark_text(st) == text) return Trust::Trusted;
  }
  return mark_tree(fs, st) ? Trust::Trusted : Trust::Untrusted;
}

// Stops trusting marks: this program at once, later programs after they
// find the root's record gone.
void distrust() {
  state().trust.store(Trust::Untrusted);
  removexattr(pl_fs_dir().c_str(), kRootMark);
}

}  // namespace

bool pl_marks_trusted() {
  MarkState& s = state();
  unsigned gen = pl_root_generation();
  Trust t = s.trust.load(std::memory_order_acquire);
  if (t != Trust::Unknown && s.generation.load(std::memory_order_acquire) == gen) return t == Trust::Trusted;
  std::lock_guard<std::mutex> g(s.lock);
  if (s.generation.load() != gen || s.trust.load() == Trust::Unknown) {
    s.trust.store(Trust::Unknown);
    s.generation.store(gen);
    Trust found = establish();
    // A mark that failed while the tree was marked has said Untrusted already.
    if (s.trust.load() == Trust::Unknown) s.trust.store(found, std::memory_order_release);
    if (found == Trust::Unknown) return false;
  }
  return s.trust.load() == Trust::Trusted;
}

bool pl_mark_fd(int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_NODUMP_FL)) return true;
  flags |= FS_NODUMP_FL;
  if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) return true;
  distrust();
  return false;
}

bool pl_mark_path(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    distrust();
    return false;
  }
  bool ok = pl_mark_fd(fd);
  close(fd);
  return ok;
}

bool pl_known_unmarked(const struct statx& sx) {
  // An entry of another file system (one mounted into the tree) was not
  // marked by the walk.
  return (sx.stx_attributes_mask & STATX_ATTR_NODUMP) && !(sx.stx_attributes & STATX_ATTR_NODUMP) &&
         pl_marks_trusted() && makedev(sx.stx_dev_major, sx.stx_dev_minor) == state().dev.load();
}
