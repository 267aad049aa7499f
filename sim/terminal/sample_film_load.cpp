// The tool's way to the sample film's encoder: the module beside the tool's
// own executable, loaded when a device image is made and kept until the tool
// ends (unloading FFmpeg's libraries saves nothing in a short-lived tool).
#include "sample_film.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace term {

namespace {

using WriteFilm = bool (*)(const wchar_t* ceStem, char* err, size_t errSize);

std::string ModulePath() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "libterminal_film.so";
  std::string dir(exe, static_cast<size_t>(n));
  return dir.substr(0, dir.rfind('/') + 1) + "libterminal_film.so";
}

}  // namespace

bool sample_film_make(const std::wstring& ceStem, std::string* err) {
  const std::string path = ModulePath();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    *err = "cannot load the sample film's encoder " + path + ": " + (why ? why : "unknown");
    return false;
  }
  auto write = reinterpret_cast<WriteFilm>(dlsym(module, "term_sample_write_film"));
  if (!write) {
    *err = "the sample film's encoder " + path + " has no entry point term_sample_write_film";
    return false;
  }
  char why[512] = "";
  if (write(ceStem.c_str(), why, sizeof why)) return true;
  *err = why;
  return false;
}

}  // namespace term
