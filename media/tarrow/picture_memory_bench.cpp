// Peak memory and time of every loader of still pictures, each as its
// program uses it: the imaging factory's thumbnail and drawing, the shell's
// SHLoadDIBitmap, Tarrow's viewer, Ambrel's skin layers, Sulmet's album
// picture and the Launcher's image class.
//
// Each row loads one file through one loader in a fresh process (this
// program run again with --probe) and reports the peak resident memory
// above the memory before the load. The goal, per row: no more than 64 MiB
// above the same loader with a small picture of the same format
// (above_small_mb, goal_met). Files: pictures of 4096 x 4096 of at most
// 1 MiB in each format (PNG and GIF also interlaced, JPEG also
// progressive, BMP run-length coded) and a 4000 x 3000 camera photo. For
// the camera photo each row also gives its time against a plain full
// decode of the same file with libjpeg (full_decode_ratio; the goal: no
// slower, at most 1).
#include <windows.h>
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../sulmet/mp3_testing.h"
#include "gdi_testing.h"
#include "pl_imaging.h"
#include "pl_platform.h"
#include "skin_bitmap.h"
#include "sulmet.h"
#include "tarrow.h"
#include "ui_image.h"

extern char** environ;

namespace {

constexpr double kGoalMiB = 64;

// ---- pictures, made here ------------------------------------------------------

// Some detail on a smooth ground, as a photo has: compresses as photos do.
std::vector<uint32_t> photo(int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      seed = seed * 1103515245u + 12345u;
      uint32_t n = (seed >> 16) & 15;
      uint32_t r = (x * 255 / w + n) & 0xFF, g = (y * 255 / h + n) & 0xFF, b = ((x + y) * 127 / (w + h) + n) & 0xFF;
      px[static_cast<size_t>(y) * w + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  return px;
}

// Squares of side pixels in four colours: runs long enough for a
// run-length BMP of 4096 x 4096 to stay within 1 MiB.
std::vector<uint32_t> blocks(int w, int h, int side) {
  static const uint32_t colours[4] = {0xFF336699, 0xFFF0E020, 0xFF20A040, 0xFFC03030};
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[static_cast<size_t>(y) * w + x] = colours[(x / side + y / side) % 4];
  return px;
}

// An MP3 whose ID3v2 tag carries the picture.
std::vector<uint8_t> mp3With(const std::string& mime, const std::vector<uint8_t>& picture) {
  using namespace mp3test;
  return Cat({Id3v2(Cat({Text("TIT2", Str("Song")), Apic(mime, Str("cover"), picture)})), Audio(4096)});
}

struct Picture {
  const char* name;
  const char* format;  // "png", "jpg", "gif", "bmp"
  bool small;
};

const Picture kPictures[] = {
    {"small.png", "png", true},     {"small.jpg", "jpg", true},
    {"small.gif", "gif", true},     {"small.bmp", "bmp", true},
    {"big.png", "png", false},      {"big_interlaced.png", "png", false},
    {"big.jpg", "jpg", false},      {"big_progressive.jpg", "jpg", false},
    {"big.gif", "gif", false},      {"big_interlaced.gif", "gif", false},
    {"big_rle8.bmp", "bmp", false}, {"camera_4000x3000.jpg", "jpg", false},
};

std::wstring cePath(const std::string& name) { return L"\\SDMMC\\Pictures\\" + std::wstring(name.begin(), name.end()); }

std::vector<uint8_t> make(const std::string& name) {
  const int S = 4096;
  if (name == "small.png") return fixtures::png(320, 240, photo(320, 240), 2);
  if (name == "small.jpg") return fixtures::jpeg(320, 240, photo(320, 240), false, 90);
  if (name == "small.gif") return fixtures::gif(320, 240, fixtures::pattern(320, 240, 4), -1, false);
  if (name == "small.bmp") return fixtures::bmp(320, 240, 24, false, photo(320, 240));
  if (name == "big.png") return fixtures::png(S, S, fixtures::pattern(S, S, 4), 2);
  if (name == "big_interlaced.png") return fixtures::pngInterlaced(S, S, fixtures::pattern(S, S, 4));
  if (name == "big.jpg") return fixtures::jpeg(S, S, fixtures::pattern(S, S), false, 75);
  if (name == "big_progressive.jpg") return fixtures::jpeg(S, S, fixtures::pattern(S, S), true, 75);
  if (name == "big.gif") return fixtures::gif(S, S, fixtures::pattern(S, S, 4), -1, false);
  if (name == "big_interlaced.gif") return fixtures::gif(S, S, fixtures::pattern(S, S, 4), -1, true);
  if (name == "big_rle8.bmp") return fixtures::bmpRle8(S, S, blocks(S, S, 64));
  if (name == "camera_4000x3000.jpg") return fixtures::jpeg(4000, 3000, photo(4000, 3000), false, 90);
  return {};
}

bool writeHost(const std::wstring& ce, const std::vector<uint8_t>& data) {
  std::string host;
  if (!pl_map_path(ce.c_str(), &host)) return false;
  std::ofstream out(host, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// Writes every picture (and an MP3 around each one Sulmet can carry) once.
std::map<std::string, size_t>& files() {
  static std::map<std::string, size_t> sizes = [] {
    std::map<std::string, size_t> s;
    CreateDirectory(L"\\SDMMC", nullptr);
    CreateDirectory(L"\\SDMMC\\Pictures", nullptr);
    CreateDirectory(L"\\Temp", nullptr);
    for (const Picture& p : kPictures) {
      std::vector<uint8_t> data = make(p.name);
      s[p.name] = data.size();
      writeHost(cePath(p.name), data);
      std::string fmt = p.format;
      if (fmt != "gif") {
        std::string mime = fmt == "png" ? "image/png" : fmt == "jpg" ? "image/jpeg" : "image/bmp";
        writeHost(cePath(std::string(p.name) + ".mp3"), mp3With(mime, data));
      }
    }
    return s;
  }();
  return sizes;
}

// ---- the loaders, as their programs use them -------------------------------------

// An 800 x 480 screen bitmap selected into a DC.
struct Screen {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 800, 480);
  HGDIOBJ old = SelectObject(dc, bmp);
  ~Screen() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The imaging factory, its image of a file and the image's size, as the
// programs open them; what was made is released by the caller either way.
bool factoryImage(const std::wstring& path, IImagingFactory** f, IImage** image, ImageInfo* info) {
  return SUCCEEDED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                    reinterpret_cast<void**>(f))) &&
         SUCCEEDED((*f)->CreateImageFromFile(path.c_str(), image)) && SUCCEEDED((*image)->GetImageInfo(info));
}

// The factory's image of a file, its size, and a 160 x 120 thumbnail drawn.
bool imagingThumbnail(const std::wstring& path) {
  IImagingFactory* f = nullptr;
  IImage* image = nullptr;
  IImage* thumb = nullptr;
  ImageInfo info{};
  bool ok = factoryImage(path, &f, &image, &info);
  if (ok) {
    unsigned w, h;
    TarrowAspectFit(160, 120, info.Width, info.Height, &w, &h);
    ok = SUCCEEDED(image->GetThumbnail(w, h, &thumb));
    Screen s;
    RECT rc{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    ok = ok && SUCCEEDED(thumb->Draw(s.dc, &rc, nullptr));
  }
  release(thumb);
  release(image);
  release(f);
  return ok;
}

// The factory's image drawn over the whole screen, and at its own size.
bool imagingDraw(const std::wstring& path) {
  IImagingFactory* f = nullptr;
  IImage* image = nullptr;
  ImageInfo info{};
  bool ok = factoryImage(path, &f, &image, &info);
  if (ok) {
    Screen s;
    RECT screen{0, 0, 800, 480}, own{0, 0, static_cast<LONG>(info.Width), static_cast<LONG>(info.Height)};
    ok = SUCCEEDED(image->Draw(s.dc, &screen, nullptr)) && SUCCEEDED(image->Draw(s.dc, &own, nullptr));
  }
  release(image);
  release(f);
  return ok;
}

bool shLoad(const std::wstring& path) {
  HBITMAP b = SHLoadDIBitmap(path.c_str());
  if (!b) return false;
  Screen s;
  HDC mem = CreateCompatibleDC(s.dc);
  HGDIOBJ old = SelectObject(mem, b);
  BitBlt(s.dc, 0, 0, 800, 480, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(b);
  return true;
}

// The picture viewer: fitted into the screen, drawn, turned, drawn.
bool tarrowViewer(const std::wstring& path) {
  Tarrow t;
  if (!t.Load(path.c_str(), 0, 800, 480)) return false;
  Screen s;
  t.Draw(s.dc, 0, 0);
  if (!t.RotateRight()) return false;
  t.Draw(s.dc, 0, 0);
  return true;
}

// The browser's background chain: fitted, then composited over it.
bool ambrelSkin(const std::wstring& path) {
  TSkinBitmap fitted, layered;
  if (!fitted.LoadFitted(path.c_str())) return false;
  return layered.LoadComposited(path.c_str(), 89, 14, fitted.GetBitmap(), 0, 0, 800, 480) != 0;
}

// The album picture of an MP3 in a manager's 240 x 240 item.
bool sulmetAlbum(const std::wstring& path) {
  SulmetItem item;
  if (!item.Load((path + L".mp3").c_str(), 1, 240, 240)) return false;
  Screen s;
  item.DrawAlbumImage(s.dc, 0, 0);
  return item.GetAlbumImageHBitmap() != nullptr;
}

// A full-screen picture of the Launcher's views.
bool launcherImage(const std::wstring& path) {
  CUIImage image;
  if (!image.Load(0, path.c_str())) return false;
  image.SetRect(0, 0, 800, 480);
  image.SetVisible(1);
  Screen s;
  return image.Draw(s.dc) == 1;
}

// A plain full decode of a JPEG with libjpeg: the time today's loaders took.
bool fullDecode(const std::wstring& path) {
  std::string host;
  if (!pl_map_path(path.c_str(), &host)) return false;
  std::ifstream in(host, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, data.data(), data.size());
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&c);
  std::vector<uint8_t> pixels(static_cast<size_t>(c.output_width) * c.output_height * 4);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = &pixels[static_cast<size_t>(c.output_scanline) * c.output_width * 4];
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  benchmark::DoNotOptimize(pixels.data());
  return true;
}

struct Loader {
  const char* name;
  bool (*load)(const std::wstring&);
  bool gif;  // takes GIF files
};

const Loader kLoaders[] = {
    {"imaging_thumbnail", imagingThumbnail, true},
    {"imaging_draw", imagingDraw, true},
    {"SHLoadDIBitmap", shLoad, true},
    {"tarrow_viewer", tarrowViewer, true},
    {"ambrel_skin", ambrelSkin, true},
    {"sulmet_album", sulmetAlbum, false},
    {"launcher_image", launcherImage, true},
    {"libjpeg_full_decode", fullDecode, false},
};

// ---- the probe: one load in a fresh process ------------------------------------

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::stol(line.substr(n));
  return 0;
}

// In the probe process: loads once for the peak, then twice more for the
// fastest time. Prints "ok peak_kb ms".
int probe(const char* loaderName, const char* file) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const Loader* loader = nullptr;
  for (const Loader& l : kLoaders)
    if (strcmp(l.name, loaderName) == 0) loader = &l;
  if (!loader) return 2;
  std::wstring path = cePath(file);
  long idle = statusKb("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak counts from here
  auto t0 = std::chrono::steady_clock::now();
  bool ok = loader->load(path);
  double best = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  long peak = statusKb("VmHWM:") - idle;
  for (int i = 0; i < 2 && ok; i++) {
    t0 = std::chrono::steady_clock::now();
    loader->load(path);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  printf("%d %ld %.3f\n", ok ? 1 : 0, peak, best);
  CoUninitialize();
  return 0;
}

struct Result {
  bool ran = false;
  bool ok = false;
  double peakMiB = 0;
  double ms = 0;
};

Result runProbe(const std::string& loader, const std::string& file) {
  Result r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string self = "/proc/self/exe";
  char exe[4096];
  ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
  if (n <= 0) return r;
  exe[n] = 0;
  const char* argv[] = {exe, "--probe", loader.c_str(), file.c_str(), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, exe, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  std::string out;
  char buf[256];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  int ok = 0;
  long peak = 0;
  double ms = 0;
  // The last line is the probe's; the loaders may have printed before it.
  size_t at = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
  std::string last = at == std::string::npos ? out : out.substr(at + 1);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && sscanf(last.c_str(), "%d %ld %lf", &ok, &peak, &ms) == 3) {
    r.ran = true;
    r.ok = ok != 0;
    r.peakMiB = peak / 1024.0;
    r.ms = ms;
  }
  return r;
}

const char* smallOf(const std::string& format) {
  for (const Picture& p : kPictures)
    if (p.small && format == p.format) return p.name;
  return nullptr;
}

Result cached(const std::string& loader, const std::string& file) {
  static std::map<std::string, Result> done;
  std::string key = loader + "|" + file;
  auto it = done.find(key);
  if (it != done.end()) return it->second;
  return done[key] = runProbe(loader, file);
}

void BM_PictureLoad(benchmark::State& state, const Loader* loader, const Picture* picture) {
  files();
  Result r, small;
  for (auto _ : state) {
    r = cached(loader->name, picture->name);
    small = cached(loader->name, smallOf(picture->format));
  }
  if (!r.ran) {
    state.SkipWithError("the probe did not run");
    return;
  }
  double above = r.peakMiB - small.peakMiB;
  state.counters["loaded"] = r.ok ? 1 : 0;
  state.counters["file_kb"] = files()[picture->name] / 1024.0;
  state.counters["peak_mb"] = r.peakMiB;
  state.counters["above_small_mb"] = above;
  state.counters["ms"] = r.ms;
  bool goal = above <= kGoalMiB;
  if (std::string(picture->name).rfind("camera", 0) == 0) {
    Result full = cached("libjpeg_full_decode", picture->name);
    if (full.ran && full.ms > 0) {
      state.counters["full_decode_ratio"] = r.ms / full.ms;
      if (strcmp(loader->name, "tarrow_viewer") == 0 || strcmp(loader->name, "imaging_thumbnail") == 0)
        goal = goal && r.ok && r.ms <= full.ms;
    }
  }
  state.counters["goal_met"] = goal ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--probe") == 0) return probe(argv[2], argv[3]);
  for (const Loader& l : kLoaders) {
    if (strcmp(l.name, "libjpeg_full_decode") == 0) continue;
    for (const Picture& p : kPictures) {
      if (p.small || (!l.gif && strcmp(p.format, "gif") == 0)) continue;
      benchmark::RegisterBenchmark((std::string("BM_PictureLoad/") + l.name + "/" + p.name).c_str(), BM_PictureLoad, &l,
                                   &p)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
