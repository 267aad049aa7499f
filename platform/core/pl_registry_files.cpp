// Recovery of a damaged or missing registry, and the files that serve it.
#include "pl_registry_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pl_core.h"
#include "pl_debug.h"
#include "pl_replace.h"

namespace pl_reg {

namespace {

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string good_path(const std::string& path) { return dir_of(path) + "/registry.good"; }
std::string defaults_path(const std::string& path) { return dir_of(path) + "/registry.defaults"; }

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A free name beside path saying the file there was damaged.
std::string aside_name(const std::string& path) {
  std::string aside = path + ".damaged";
  for (int n = 1; exists(aside) && n < 1000; ++n) aside = path + ".damaged." + std::to_string(n);
  return aside;
}

// Moves a damaged file aside under a free name saying so; that name.
std::string set_aside(const std::string& path) {
  std::string aside = aside_name(path);
  return rename(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
}

// A copy that reads whole, or false.
bool whole_copy(const std::string& path, const LineCheck& check, std::string* text) {
  std::string what;
  return read_text(path, text) && check(*text, &what) == 0;
}

void log_line(const std::string& line) { OutputDebugStringA((line + "\r\n").c_str()); }

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

bool read_text(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text->append(buf, (size_t)n);
  close(fd);
  return n == 0;
}

bool recover(const std::string& path, const LineCheck& check, std::string* text) {
  std::string current;
  bool present = read_text(path, &current);
  std::string what;
  int bad = present ? check(current, &what) : 0;
  if (present && bad == 0) return false;
  std::string note;
  if (present) {
    std::string aside = set_aside(path);
    note = "registry: " + path + " damaged at line " + std::to_string(bad) + " (" + what + "), kept as " +
           (aside.empty() ? std::string("<could not be moved>") : base_name(aside));
  } else {
    note = "registry: " + path + " missing";
  }
  std::string from;
  if (whole_copy(good_path(path), check, text)) {
    from = "the last good copy " + base_name(good_path(path));
  } else if (whole_copy(defaults_path(path), check, text)) {
    from = "the device image's defaults " + base_name(defaults_path(path));
  } else if (present) {
    // Nothing else to go back to: what of the file reads is all there is.
    *text = current;
    from = "the lines of it that read";
  } else {
    return false;  // a fresh device: no registry yet
  }
  log_line(note + "; the registry is read from " + from);
  return true;
}

bool has_copy(const std::string& path) { return exists(good_path(path)) || exists(defaults_path(path)); }

void keep_good(const std::string& path, const std::string& text) { pl_replace_file(good_path(path), text); }

bool keep_defaults(const std::string& path) {
  std::string text;
  return read_text(path, &text) && pl_replace_file(defaults_path(path), text);
}

void keep_aside(const std::string& path, const char* why) {
  // A second name for the file as it is: the save then renames its new
  // text over the first name only.
  std::string aside = aside_name(path);
  if (link(path.c_str(), aside.c_str()) == 0)
    log_line("registry: " + path + " holds " + why + "; kept as " + base_name(aside) + " before it is saved again");
}

void remove_stale_temps(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    // <name>.<pid>.<tid>.tmp (pl_replace_file), or <name>.<pid>.tmp as
    // earlier saves named them.
    std::string name = e->d_name;
    int pid = 0;
    if (!pl_replace_is_temp(name, &pid)) {
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
      size_t dot = name.rfind('.', name.size() - 5);
      if (dot == std::string::npos) continue;
      char* end = nullptr;
      long p = strtol(name.c_str() + dot + 1, &end, 10);
      if (p <= 0 || end != name.c_str() + name.size() - 4) continue;
      pid = (int)p;
    }
    if (kill((pid_t)pid, 0) != 0 && errno == ESRCH) unlink((dir + "/" + name).c_str());
  }
  closedir(d);
}

}  // namespace pl_reg
