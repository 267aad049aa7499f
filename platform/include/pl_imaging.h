// The imaging interfaces: a factory that makes images from files, images
// that report their size, make thumbnails and draw themselves (blending
// their alpha) into a DC, and bitmap images that turn by quarter turns.
// Made with CoCreateInstance(CLSID_ImagingFactory, ..., IID_IImagingFactory)
// after CoInitializeEx on the calling thread.
#pragma once

#include "pl_comobj.h"
#include "pl_gdi.h"

typedef INT PixelFormatID;
#define PixelFormatDontCare 0
#define PixelFormat24bppRGB 0x00021808
#define PixelFormat32bppRGB 0x00022009
#define PixelFormat32bppARGB 0x0026200A

enum InterpolationHint {
  InterpolationHintDefault,
  InterpolationHintNearestNeighbor,
  InterpolationHintBilinear,
  InterpolationHintAveraging,
  InterpolationHintBicubic
};

#define SinkFlagsHasAlpha 0x00020000
#define ImageFlagsHasAlpha 0x00000002

struct ImageInfo {
  GUID RawDataFormat;  // ImageFormatBMP, ImageFormatJPEG, ImageFormatPNG, ImageFormatGIF
  PixelFormatID PixelFormat;
  UINT Width;
  UINT Height;
  UINT TileWidth;
  UINT TileHeight;
  double Xdpi;
  double Ydpi;
  UINT Flags;  // ImageFlagsHasAlpha
};

extern const GUID ImageFormatBMP;
extern const GUID ImageFormatJPEG;
extern const GUID ImageFormatPNG;
extern const GUID ImageFormatGIF;

struct IImage : IUnknown {
  // Size in 0.01 mm at 96 pixels per inch.
  virtual HRESULT GetPhysicalDimension(SIZE* size) = 0;
  // The picture's own size, format and flags; decodes as little as it can.
  // E_FAIL for a damaged file.
  virtual HRESULT GetImageInfo(ImageInfo* info) = 0;
  // Draws the picture (or the part srcRect, in pixels; null for all of it)
  // scaled into dstRect of the DC, blending pixels that have alpha.
  virtual HRESULT Draw(HDC hdc, const RECT* dstRect, const RECT* srcRect) = 0;
  // A new image holding the picture scaled to exactly width x height
  // (0 x 0: a small picture of the implementation's choosing).
  virtual HRESULT GetThumbnail(UINT width, UINT height, IImage** thumb) = 0;

 protected:
  ~IImage() = default;
};

struct IBitmapImage : IUnknown {
  virtual HRESULT GetSize(SIZE* size) = 0;
  virtual HRESULT GetPixelFormatID(PixelFormatID* format) = 0;

 protected:
  ~IBitmapImage() = default;
};

struct IBasicBitmapOps : IUnknown {
  // Turns the bitmap by a multiple of 90 degrees (other angles fail with
  // E_NOTIMPL) into a new bitmap image; each pixel is moved, not resampled.
  virtual HRESULT Rotate(FLOAT angle, InterpolationHint hints, IBitmapImage** out) = 0;
  virtual HRESULT Flip(BOOL flipX, BOOL flipY, IBitmapImage** out) = 0;

 protected:
  ~IBasicBitmapOps() = default;
};

struct IImagingFactory : IUnknown {
  // Opens an image file (CE path) whose content is a BMP, JPEG, PNG or GIF
  // picture; decoding happens when the image is used. E_FAIL (or the file
  // error as an HRESULT) when the file is missing or of no known format.
  virtual HRESULT CreateImageFromFile(const WCHAR* filename, IImage** image) = 0;
  // An image from a copy of bytes in memory.
  virtual HRESULT CreateImageFromBuffer(const void* buffer, UINT size, IImage** image) = 0;
  // A bitmap image of the picture scaled to width x height (0: own size).
  virtual HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format,
                                        InterpolationHint hints, IBitmapImage** bitmap) = 0;
  // A new bitmap image of width x height, transparent black.
  virtual HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormatID format, IBitmapImage** bitmap) = 0;

 protected:
  ~IImagingFactory() = default;
};

extern const CLSID CLSID_ImagingFactory;
extern const IID IID_IImagingFactory;
extern const IID IID_IImage;
extern const IID IID_IBitmapImage;
extern const IID IID_IBasicBitmapOps;
