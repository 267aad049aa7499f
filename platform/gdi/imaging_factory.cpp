// The imaging factory and its images. An image made from a file keeps the
// encoded bytes and decodes on each use at the size that use shows: its
// information from the header alone, a thumbnail or a smaller drawing
// reduced while decoding, any other drawing straight into the DC. So no
// image of a file ever holds its whole picture. Images made from pixels
// (thumbnails, bitmap images, turned bitmaps) hold their pixels.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "gdi_object.h"
#include "image_decode.h"
#include "pl_error.h"
#include "pl_imaging.h"
#include "pl_kernel.h"

using namespace gdi;

// Serves pictures behind COM-style interfaces, either as encoded bytes decoded at each use or as
// pixels held in memory. The factory turns a file or buffer into an image over bytes after looking
// only at its format; damage shows up later, when the header or the pixels are asked for.
// Thumbnails, bitmaps and turned or flipped copies are built over pixels, and those alone offer
// the bitmap interfaces. Information, drawing and scaling first go through one lazy header read,
// and a failed decode marks the image for the rest of its life.
const CLSID CLSID_ImagingFactory = {0x6d1c3b2a, 0x41f0, 0x4c1e, {0x9a, 0x51, 0x2b, 0x7e, 0x30, 0x11, 0x5c, 0x01}};
const IID IID_IImagingFactory = {0x6d1c3b2a, 0x41f0, 0x4c1e, {0x9a, 0x51, 0x2b, 0x7e, 0x30, 0x11, 0x5c, 0x02}};
const IID IID_IImage = {0x6d1c3b2a, 0x41f0, 0x4c1e, {0x9a, 0x51, 0x2b, 0x7e, 0x30, 0x11, 0x5c, 0x03}};
const IID IID_IBitmapImage = {0x6d1c3b2a, 0x41f0, 0x4c1e, {0x9a, 0x51, 0x2b, 0x7e, 0x30, 0x11, 0x5c, 0x04}};
const IID IID_IBasicBitmapOps = {0x6d1c3b2a, 0x41f0, 0x4c1e, {0x9a, 0x51, 0x2b, 0x7e, 0x30, 0x11, 0x5c, 0x05}};
const GUID ImageFormatBMP = {0x6d1c3b2a, 0x41f0, 0x4c1e, {0x9a, 0x51, 0x2b, 0x7e, 0x30, 0x11, 0x5d, 0x01}};
const GUID ImageFormatJPEG = {0x6d1c3b2a, 0x41f0, 0x4c1e, {0x9a, 0x51, 0x2b, 0x7e, 0x30, 0x11, 0x5d, 0x03}};
const GUID ImageFormatPNG = {0x6d1c3b2a, 0x41f0, 0x4c1e, {0x9a, 0x51, 0x2b, 0x7e, 0x30, 0x11, 0x5d, 0x04}};
const GUID ImageFormatGIF = {0x6d1c3b2a, 0x41f0, 0x4c1e, {0x9a, 0x51, 0x2b, 0x7e, 0x30, 0x11, 0x5d, 0x02}};

namespace {

// Used for both sides when a caller gives zero for either one, so GetThumbnail(0, 50) makes 120 x
// 120.
constexpr UINT kDefaultThumb = 120;
// The most pixels of a reduced copy made for one drawing (four screens).
constexpr int64_t kSmoothPixels = 4 * 800 * 480;

// The picture at exactly width x height: itself when it already is.
Image exactSize(Image&& img, int width, int height) {
  // Taking the image as an rvalue lets a picture that already fits pass through without a copy of
  // its pixels.
  if (img.width == width && img.height == height) return std::move(img);
  return resizeImage(img, width, height);
}

// One object carries three interfaces over a single reference count. Callers may hold whichever
// pointer they asked for, and the last Release through any of them deletes the object.
class ImagingImage final : public IImage, public IBitmapImage, public IBasicBitmapOps {
 public:
  // An image over encoded bytes.
  ImagingImage(std::vector<uint8_t> data, ImageFormat format, std::string name)
      : data_(std::move(data)), format_(format), name_(std::move(name)) {}
  // An image over pixels.
  explicit ImagingImage(Image pixels) : full_(std::move(pixels)), fromPixels_(true), format_(ImageFormat::Bmp) {
    // Pixels given here are the whole picture, so the full size equals the held size. The
    // information is filled in at once, because there are no encoded bytes for ensureInfo to
    // probe.
    full_.fullWidth = full_.width;
    full_.fullHeight = full_.height;
    haveFull_ = true;
    width_ = full_.width;
    height_ = full_.height;
    alpha_ = full_.alpha;
    infoKnown_ = true;
  }

  // The bitmap interfaces are granted only to images over pixels. GetSize, Rotate and Flip read
  // full_ directly and would find it empty on an image over encoded bytes.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered through IImage, since a plain cast to it would be ambiguous between the
    // bases, and COM identity needs the same pointer each time.
    if (iid == IID_IUnknown || iid == IID_IImage)
      *out = static_cast<IImage*>(this);
    else if (fromPixels_ && iid == IID_IBitmapImage)
      *out = static_cast<IBitmapImage*>(this);
    else if (fromPixels_ && iid == IID_IBasicBitmapOps)
      *out = static_cast<IBasicBitmapOps*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone by the time the value is
    // returned.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // ---- IImage
  HRESULT GetPhysicalDimension(SIZE* size) override {
    if (!size) return E_POINTER;
    if (!ensureInfo()) return E_FAIL;
    // 96 pixels make 2540 units, matching the 96 dpi that GetImageInfo reports. A width of 640
    // gives 640 * 2540 / 96 = 16933, rounded down. The product is taken in 64 bits so that a large
    // side does not overflow.
    size->cx = static_cast<LONG>(int64_t{width_} * 2540 / 96);
    size->cy = static_cast<LONG>(int64_t{height_} * 2540 / 96);
    return S_OK;
  }

  HRESULT GetImageInfo(ImageInfo* info) override {
    if (!info) return E_POINTER;
    if (!ensureInfo()) return E_FAIL;
    *info = ImageInfo{};
    // Images over pixels were given the Bmp format by their constructor, so a thumbnail of a JPEG
    // reports BMP here.
    switch (format_) {
      case ImageFormat::Jpeg:
        info->RawDataFormat = ImageFormatJPEG;
        break;
      case ImageFormat::Png:
        info->RawDataFormat = ImageFormatPNG;
        break;
      case ImageFormat::Gif:
        info->RawDataFormat = ImageFormatGIF;
        break;
      default:
        info->RawDataFormat = ImageFormatBMP;
    }
    info->Width = static_cast<UINT>(width_);
    info->Height = static_cast<UINT>(height_);
    info->TileWidth = info->Width;
    info->TileHeight = 1;
    info->Xdpi = info->Ydpi = 96.0;
    // For an image over bytes alpha_ comes from the header and means that transparency is
    // possible, not that some pixel uses it.
    info->PixelFormat = alpha_ ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    info->Flags = alpha_ ? ImageFlagsHasAlpha : 0;
    return S_OK;
  }

  // Picks one of three routes: a reduced copy averaged to the rectangle, the held pixels, or a
  // decode straight into the target. The destination is moved by the DC's viewport origin first,
  // and the source rectangle stays in picture coordinates.
  HRESULT Draw(HDC hdc, const RECT* dstRect, const RECT* srcRect) override {
    if (!dstRect) return E_INVALIDARG;
    auto dc = findDc(hdc);
    if (!dc) return E_INVALIDARG;
    if (!ensureInfo()) return E_FAIL;
    int vx = dc->viewport.x, vy = dc->viewport.y;
    Rect dst{dstRect->left + vx, dstRect->top + vy, dstRect->right + vx, dstRect->bottom + vy};
    // Leaving here on an empty rectangle also keeps reducedSmall from dividing by a zero width or
    // height.
    if (dst.empty()) return S_OK;
    Surface target = dc->target();
    Rect src =
        srcRect ? Rect{srcRect->left, srcRect->top, srcRect->right, srcRect->bottom} : Rect{0, 0, width_, height_};
    // A source rectangle rules this route out, because the reduced copy is made from the whole
    // picture and src would no longer match its coordinates.
    if (!srcRect && dst.width() <= width_ && dst.height() <= height_ && reducedSmall(dst.width(), dst.height())) {
      // Shrinking: decode reduced, then average down to the rectangle.
      Image scaled;
      if (!decodeAtLeast(dst.width(), dst.height(), &scaled)) return E_FAIL;
      Image exact = exactSize(std::move(scaled), dst.width(), dst.height());
      drawImage(target, bounds(target), dst, exact, Rect{0, 0, exact.width, exact.height});
      return S_OK;
    }
    if (haveFull_) {
      drawImage(target, bounds(target), dst, full_, src);
      return S_OK;
    }
    // ensureInfo succeeds once the header is known, even if a later decode failed, so the failure
    // has to be tested again before the bytes are decoded.
    if (failed_) return E_FAIL;
    std::string error;
    // Passing null when the caller gave no source rectangle tells the decoder that the whole
    // picture is meant.
    if (drawImageData(data_.data(), data_.size(), format_, target, bounds(target), dst, srcRect ? &src : nullptr,
                      &error))
      return S_OK;
    fail(error);
    return E_FAIL;
  }

  // Makes a new image over pixels at exactly the size asked for; the picture's proportions are not
  // kept. The caller receives the first reference.
  HRESULT GetThumbnail(UINT width, UINT height, IImage** thumb) override {
    if (!thumb) return E_POINTER;
    *thumb = nullptr;
    if (!ensureInfo()) return E_FAIL;
    if (width == 0 || height == 0) width = height = kDefaultThumb;
    // The limit is tested before anything is decoded or allocated.
    if (static_cast<int64_t>(width) * height > kMaxPixels) return E_OUTOFMEMORY;
    Image scaled;
    // The decoder may return more than was asked for, so exactSize below brings the result to the
    // requested size.
    if (!decodeAtLeast(static_cast<int>(width), static_cast<int>(height), &scaled)) return E_FAIL;
    *thumb = static_cast<IImage*>(
        new ImagingImage(exactSize(std::move(scaled), static_cast<int>(width), static_cast<int>(height))));
    return S_OK;
  }

  // ---- IBitmapImage
  HRESULT GetSize(SIZE* size) override {
    if (!size) return E_POINTER;
    size->cx = full_.width;
    size->cy = full_.height;
    return S_OK;
  }
  HRESULT GetPixelFormatID(PixelFormatID* format) override {
    // The answer is fixed and does not depend on alpha_, unlike the format in GetImageInfo.
    if (!format) return E_POINTER;
    *format = PixelFormat32bppARGB;
    return S_OK;
  }

  // ---- IBasicBitmapOps
  HRESULT Rotate(FLOAT angle, InterpolationHint, IBitmapImage** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    double turns = angle / 90.0;
    long q = std::lround(turns);
    // 45 degrees is 0.5 turns, which rounds to 1 and misses by 0.5, so it is refused. The small
    // tolerance accepts angles that are a right angle but for float rounding.
    if (std::fabs(turns - static_cast<double>(q)) > 1e-4) return E_NOTIMPL;
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // remainder: -90 gives -1, then 3, the same as 270.
    q = ((q % 4) + 4) % 4;  // clockwise quarter turns
    const Image& in = full_;
    Image r;
    // An odd number of quarter turns swaps the sides; the pixel count stays the same.
    r.width = (q % 2) ? in.height : in.width;
    r.height = (q % 2) ? in.width : in.height;
    r.alpha = in.alpha;
    r.pixels.resize(in.pixels.size());
    for (int y = 0; y < r.height; y++)
      for (int x = 0; x < r.width; x++) {
        int sx, sy;
        // Each case maps a result pixel back to its source, so every result pixel is written once.
        // For a 4 x 2 picture turned once, result (0, 0) reads source (0, 1), the bottom left
        // corner, and result (1, 0) reads (0, 0).
        switch (q) {
          case 1:
            sx = y, sy = in.height - 1 - x;
            break;
          case 2:
            sx = in.width - 1 - x, sy = in.height - 1 - y;
            break;
          case 3:
            sx = in.width - 1 - y, sy = x;
            break;
          default:
            sx = x, sy = y;
        }
        r.pixels[static_cast<size_t>(y) * r.width + x] = in.pixels[static_cast<size_t>(sy) * in.width + sx];
      }
    *out = static_cast<IBitmapImage*>(new ImagingImage(std::move(r)));
    return S_OK;
  }

  HRESULT Flip(BOOL flipX, BOOL flipY, IBitmapImage** out) override {
    if (!out) return E_POINTER;
    const Image& in = full_;
    // The copy brings the size and alpha flag along. Pixels are then read from the untouched
    // original, so no mirrored pixel is overwritten before it is used. With both flags set the
    // result equals a half turn.
    Image r = in;
    for (int y = 0; y < in.height; y++)
      for (int x = 0; x < in.width; x++)
        r.pixels[static_cast<size_t>(y) * in.width + x] =
            in.pixels[static_cast<size_t>(flipY ? in.height - 1 - y : y) * in.width + (flipX ? in.width - 1 - x : x)];
    *out = static_cast<IBitmapImage*>(new ImagingImage(std::move(r)));
    return S_OK;
  }

  // A picture of at least width x height (or the whole one when smaller).
  bool decodeAtLeast(int width, int height, Image* out) {
    // Held pixels are copied whatever size was asked for, so they may be smaller than the request;
    // callers that need an exact size pass the result through exactSize.
    if (haveFull_) {
      *out = full_;
      return true;
    }
    return decode(width, height, out);
  }

 private:
  // Private, so that the object can end only through Release and not by a delete or by leaving a
  // scope.
  ~ImagingImage() = default;

  // The picture's size and whether it may be transparent, from the header.
  bool ensureInfo() {
    // The known flag is tested before the failed one: a file with a good header and broken pixels
    // keeps reporting its size after a decode has failed.
    if (infoKnown_) return true;
    if (failed_) return false;
    ImageHeader header;
    std::string error;
    if (!probeImage(data_.data(), data_.size(), format_, &header, &error)) return fail(error);
    width_ = header.fullWidth;
    height_ = header.fullHeight;
    alpha_ = header.mayHaveAlpha;
    infoKnown_ = true;
    return true;
  }

  // True when drawing into w x h goes through a reduced copy (a block
  // average, smoother than sampling) that stays small: a reduction by a
  // whole factor to at most a few screens of pixels.
  bool reducedSmall(int w, int h) const {
    // No decoding is needed for held pixels, so the size limit does not apply to them.
    if (haveFull_) return true;
    // The smaller ratio is used so that the reduced copy still covers both sides. For 3200 x 2400
    // into 800 x 480 the ratios are 4 and 5, so the factor is 4 and the copy counts as 800 x 600 =
    // 480000 pixels, below the limit of 1536000.
    int factor = std::min(width_ / w, height_ / h);
    // Formats other than JPEG take the reduced route only from a factor of 2 up. A JPEG may take
    // it at factor 1, provided the whole picture is within the pixel limit.
    if (format_ != ImageFormat::Jpeg && factor < 2) return false;
    int64_t side = std::max(factor, 1);
    return int64_t{width_} / side * (int64_t{height_} / side) <= kSmoothPixels;
  }

  bool decode(int fitWidth, int fitHeight, Image* out) {
    if (haveFull_) {
      *out = full_;
      return true;
    }
    // Stops a broken file from being decoded and logged again on every drawing.
    if (failed_) return false;
    std::string error;
    if (decodeImage(data_.data(), data_.size(), format_, out, &error, fitWidth, fitHeight)) return true;
    return fail(error);
  }

  // A file that does not decode stays failed: one log line, then E_FAIL.
  bool fail(const std::string& error) {
    // Nothing resets this flag. The result is false so that callers can log and leave in one
    // statement.
    failed_ = true;
    log("imaging: %s: %s; no pixels", name_.c_str(), error.c_str());
    return false;
  }

  // Starts at one, the reference handed to whoever created the object, so the creating methods do
  // not call AddRef.
  std::atomic<ULONG> refs_{1};
  std::vector<uint8_t> data_;
  Image full_;
  // Set only by the constructor over pixels, together with fromPixels_. Decoding an image over
  // bytes leaves both false and stores no pixels here.
  bool haveFull_ = false;
  bool fromPixels_ = false;
  bool failed_ = false;
  bool infoKnown_ = false;
  ImageFormat format_;
  std::string name_;
  int width_ = 0, height_ = 0;
  bool alpha_ = false;
};

// Gives null for a null pointer and for an IImage of some other class, whose decodeAtLeast could
// not be called.
ImagingImage* ownImage(IImage* image) { return image ? dynamic_cast<ImagingImage*>(image) : nullptr; }

// Lives as long as the process, so its reference counts are constants and QueryInterface hands out
// the pointer without counting.
class Factory final : public IImagingFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IImagingFactory) return E_NOINTERFACE;
    *out = static_cast<IImagingFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }  // one factory for the process
  ULONG Release() override { return 1; }

  HRESULT CreateImageFromFile(const WCHAR* filename, IImage** image) override {
    if (!image) return E_POINTER;
    *image = nullptr;
    std::vector<uint8_t> data;
    std::string error;
    if (!readImageFile(filename, &data, &error)) {
      log("imaging: %s: %s", narrowPath(filename).c_str(), error.c_str());
      // Every read failure is reported as file not found, 0x80070002; the actual reason goes only
      // to the log.
      return static_cast<HRESULT>(0x80070000u | ERROR_FILE_NOT_FOUND);
    }
    return fromBytes(std::move(data), narrowPath(filename), image);
  }

  HRESULT CreateImageFromBuffer(const void* buffer, UINT size, IImage** image) override {
    if (!image) return E_POINTER;
    *image = nullptr;
    if (!buffer) return E_INVALIDARG;
    auto* b = static_cast<const uint8_t*>(buffer);
    // The bytes are copied because the image decodes them again at later uses, when the caller's
    // buffer may be gone.
    return fromBytes(std::vector<uint8_t>(b, b + size), "(buffer)", image);
  }

  // Makes a bitmap of exactly the given size, or of the source's own size when either side is
  // zero. The pixel format and the interpolation hint have no influence on the result.
  HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID, InterpolationHint,
                                IBitmapImage** bitmap) override {
    if (!bitmap) return E_POINTER;
    *bitmap = nullptr;
    ImagingImage* src = ownImage(image);
    if (!src) return E_INVALIDARG;
    ImageInfo info;
    if (FAILED(src->GetImageInfo(&info))) return E_FAIL;
    if (width == 0 || height == 0) width = info.Width, height = info.Height;
    if (static_cast<int64_t>(width) * height > kMaxPixels) return E_OUTOFMEMORY;
    Image scaled;
    if (!src->decodeAtLeast(static_cast<int>(width), static_cast<int>(height), &scaled)) return E_FAIL;
    *bitmap = static_cast<IBitmapImage*>(
        new ImagingImage(exactSize(std::move(scaled), static_cast<int>(width), static_cast<int>(height))));
    return S_OK;
  }

  HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormatID, IBitmapImage** bitmap) override {
    if (!bitmap) return E_POINTER;
    *bitmap = nullptr;
    if (width == 0 || height == 0) return E_INVALIDARG;
    if (static_cast<int64_t>(width) * height > kMaxPixels) return E_OUTOFMEMORY;
    Image img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    // With the alpha flag set, zeroed pixels make the new bitmap fully transparent rather than
    // black.
    img.alpha = true;
    img.pixels.assign(static_cast<size_t>(width) * height, 0);
    *bitmap = static_cast<IBitmapImage*>(new ImagingImage(std::move(img)));
    return S_OK;
  }

 private:
  static HRESULT fromBytes(std::vector<uint8_t> data, std::string name, IImage** image) {
    // The format is judged from the bytes, not the file name. The header is not read here, so a
    // truncated picture with a recognisable start still gives an image, whose methods fail later.
    ImageFormat f = detectFormat(data.data(), data.size());
    if (f == ImageFormat::Unknown) {
      log("imaging: %s: unknown image format; no pixels", name.c_str());
      return E_FAIL;
    }
    *image = static_cast<IImage*>(new ImagingImage(std::move(data), f, std::move(name)));
    return S_OK;
  }
};

}  // namespace

HRESULT pl_imaging_create_factory(REFIID iid, void** out) {
  // Created on the first request and kept; C++ makes the initialisation of a local static safe
  // when threads race for it.
  static Factory* factory = new Factory;
  return factory->QueryInterface(iid, out);
}
