// Speed of the screen-sized blit against memcpy, and of fitting a large
// JPEG into a small box with scaled decoding against a full decode.
#include <windows.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "gdi_testing.h"
#include "image_decode.h"
#include "pl_imaging.h"

namespace {

constexpr int kW = 800, kH = 480;

void BM_BitBltFullScreen(benchmark::State& state) {
  fixtures::Canvas src(kW, kH, 0x123456), dst(kW, kH, 0);
  for (auto _ : state) {
    BitBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_BitBltFullScreen);

void BM_MemcpyFullScreen(benchmark::State& state) {
  std::vector<uint32_t> src(kW * kH, 0x123456), dst(kW * kH, 0);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_MemcpyFullScreen);

const std::vector<uint8_t>& bigJpeg() {
  static std::vector<uint8_t> data = fixtures::jpeg(1920, 1080, fixtures::pattern(1920, 1080), false, 85);
  return data;
}

// 1920 x 1080 fitted into 240 x 240 is 240 x 135.
void fitJpeg(benchmark::State& state, bool scaled) {
  const auto& data = bigJpeg();
  for (auto _ : state) {
    gdi::Image img;
    std::string error;
    gdi::decodeImage(data.data(), data.size(), gdi::ImageFormat::Jpeg, &img, &error, scaled ? 240 : 0,
                     scaled ? 135 : 0);
    gdi::Image fitted = gdi::resizeImage(img, 240, 135);
    benchmark::DoNotOptimize(fitted.pixels.data());
  }
}
void BM_JpegFitScaledDecode(benchmark::State& state) { fitJpeg(state, true); }
void BM_JpegFitFullDecode(benchmark::State& state) { fitJpeg(state, false); }
BENCHMARK(BM_JpegFitScaledDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegFitFullDecode)->Unit(benchmark::kMillisecond);

// The same fit through the imaging factory, as the media libraries load
// album pictures: image from bytes, then a 240 x 135 thumbnail.
void BM_ImagingThumbnail(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IImagingFactory* f = nullptr;
  CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                   reinterpret_cast<void**>(&f));
  const auto& data = bigJpeg();
  for (auto _ : state) {
    IImage* img = nullptr;
    IImage* thumb = nullptr;
    f->CreateImageFromBuffer(data.data(), static_cast<UINT>(data.size()), &img);
    img->GetThumbnail(240, 135, &thumb);
    thumb->Release();
    img->Release();
  }
  f->Release();
  CoUninitialize();
}
BENCHMARK(BM_ImagingThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
