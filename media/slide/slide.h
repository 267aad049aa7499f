// Slide transitions: the picture on a DC is pushed out by a new picture
// entering from one side, frame by frame. Shared by the image library's
// exported slide and by the media browser.
#pragma once

#include <windows.h>

#include <functional>

// The direction codes the media browser uses.
enum SlideDirection {
  kSlideDown = -1,   // new picture enters from the top
  kSlideUp = 1,      // from the bottom
  kSlideRight = -2,  // from the left
  kSlideLeft = 2,    // from the right
};

// Called after each frame with the frame's offset k; the default waits 10 ms.
using SlideFrameHook = std::function<void(int k)>;

// Slides src's picture into dst over rc (both read and written at rc's
// place) in the given direction and number of steps, then copies the whole
// new picture. 0 when steps is 0 (nothing drawn), else 1. A step that would
// compute to 0 pixels is taken as 1, so every slide ends.
int SlideTransition(HDC dst, RECT rc, HDC src, unsigned int steps, SlideDirection direction,
                    const SlideFrameHook& onFrame = {});
