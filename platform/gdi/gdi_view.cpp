// The live view: an 800 x 480 window on the host's X display that shows the
// composed screen and turns mouse presses into touches. Xlib is loaded when
// the view opens, so a host without X libraries or without a display only
// gets "no view".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "gdi_object.h"
#include "pl_display.h"

namespace {

// The Xlib calls the view uses, resolved from libX11 at open.
struct Xlib {
  // The library stays loaded after the view closes, so the pointers below can serve a later open.
  void* lib = nullptr;
  // decltype takes only the signature from the header, so the program does not have to link
  // against libX11.
  decltype(&XOpenDisplay) openDisplay;
  decltype(&XCloseDisplay) closeDisplay;
  decltype(&XCreateSimpleWindow) createWindow;
  decltype(&XDestroyWindow) destroyWindow;
  decltype(&XStoreName) storeName;
  decltype(&XSelectInput) selectInput;
  decltype(&XMapWindow) mapWindow;
  decltype(&XCreateGC) createGC;
  decltype(&XFreeGC) freeGC;
  decltype(&XCreateImage) createImage;
  decltype(&XPutImage) putImage;
  decltype(&XFlush) flush;
  decltype(&XPending) pending;
  decltype(&XNextEvent) nextEvent;
  decltype(&XInternAtom) internAtom;
  decltype(&XSetWMProtocols) setProtocols;
  decltype(&XConnectionNumber) connection;

  bool load() {
    lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    bool ok = true;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      ok = ok && fn;
    };
    get(openDisplay, "XOpenDisplay");
    get(closeDisplay, "XCloseDisplay");
    get(createWindow, "XCreateSimpleWindow");
    get(destroyWindow, "XDestroyWindow");
    get(storeName, "XStoreName");
    get(selectInput, "XSelectInput");
    get(mapWindow, "XMapWindow");
    get(createGC, "XCreateGC");
    get(freeGC, "XFreeGC");
    get(createImage, "XCreateImage");
    get(putImage, "XPutImage");
    get(flush, "XFlush");
    get(pending, "XPending");
    get(nextEvent, "XNextEvent");
    get(internAtom, "XInternAtom");
    get(setProtocols, "XSetWMProtocols");
    get(connection, "XConnectionNumber");
    return ok;
  }
};

constexpr int kW = 800, kH = 480;

// State shared by the callers and the view thread. The lock covers open, fresh, frame, input and
// ctx; stop is atomic because the thread polls it without the lock. dpy and win are set before the
// thread starts.
struct View {
  std::mutex lock;
  std::thread thread;
  std::atomic<bool> stop{false};
  bool open = false;
  bool fresh = false;
  std::vector<uint32_t> frame = std::vector<uint32_t>(kW * kH, 0);
  PlViewInput input = nullptr;
  void* ctx = nullptr;
  Xlib x;
  Display* dpy = nullptr;
  Window win = 0;
};

// Allocated and never deleted, so no destructor runs at exit while the thread may still be using
// it; destroying a joinable std::thread would end the process.
View& view() {
  static View* v = new View;
  return *v;
}

void run(View& v) {
  Display* dpy = v.dpy;
  int screen = DefaultScreen(dpy);
  GC gc = v.x.createGC(dpy, v.win, 0, nullptr);
  // A private copy of the frame, so drawing to the display happens without holding the lock.
  std::vector<uint32_t> shown(kW * kH, 0);
  XImage* img = v.x.createImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, 0,
                                reinterpret_cast<char*>(shown.data()), kW, kH, 32, kW * 4);
  Atom closeAtom = v.x.internAtom(dpy, "WM_DELETE_WINDOW", False);
  // Asks the window manager to send a message when the user closes the window, instead of cutting
  // the connection.
  v.x.setProtocols(dpy, v.win, &closeAtom, 1);
  bool pressed = false;
  bool dirty = true;
  while (!v.stop) {
    pollfd pfd{v.x.connection(dpy), POLLIN, 0};
    // Waits for X input for at most 20 ms. A new frame or a stop request does not wake the poll,
    // so this bounds their delay.
    poll(&pfd, 1, 20);
    // Handles everything queued, as Xlib may have read several events from the socket at once.
    while (v.x.pending(dpy)) {
      XEvent e;
      v.x.nextEvent(dpy, &e);
      int kind = -1, ex = 0, ey = 0;
      if (e.type == Expose) {
        dirty = true;
      } else if (e.type == ButtonPress && e.xbutton.button == Button1) {
        pressed = true;
        kind = PL_VIEW_DOWN, ex = e.xbutton.x, ey = e.xbutton.y;
      } else if (e.type == ButtonRelease && e.xbutton.button == Button1 && pressed) {
        pressed = false;
        kind = PL_VIEW_UP, ex = e.xbutton.x, ey = e.xbutton.y;
      } else if (e.type == MotionNotify && pressed) {
        kind = PL_VIEW_MOVE, ex = e.xmotion.x, ey = e.xmotion.y;
      } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == closeAtom) {
        v.stop = true;  // the window goes; the terminal runs on
      }
      if (kind >= 0) {
        PlViewInput fn;
        void* ctx;
        {
          // The callback is copied under the lock but called outside it, so it can call
          // pl_view_show without a deadlock.
          std::lock_guard<std::mutex> g(v.lock);
          fn = v.input;
          ctx = v.ctx;
        }
        // A drag that leaves the window reports positions outside it, so x = -5 becomes 0 and x =
        // 900 becomes 799.
        if (fn) fn(std::clamp(ex, 0, kW - 1), std::clamp(ey, 0, kH - 1), kind, ctx);
      }
    }
    {
      std::lock_guard<std::mutex> g(v.lock);
      if (v.fresh) {
        // Both vectors hold kW * kH values, so the copy reuses the storage that img points to.
        shown = v.frame;
        v.fresh = false;
        dirty = true;
      }
    }
    if (dirty && img) {
      v.x.putImage(dpy, v.win, gc, img, 0, 0, 0, 0, kW, kH);
      v.x.flush(dpy);
      dirty = false;
    }
  }
  // destroy_image would also free the data pointer, but that memory belongs to the vector.
  if (img) {
    img->data = nullptr;  // the pixels are ours
    img->f.destroy_image(img);
  }
  v.x.freeGC(dpy, gc);
  v.x.destroyWindow(dpy, v.win);
  v.x.closeDisplay(dpy);
}

}  // namespace

// Returns true at once when a view is already open, keeping the earlier callback. The lock is held
// throughout, so the new thread cannot read shared state before setup is complete.
bool pl_view_open(PlViewInput input, void* ctx) {
  View& v = view();
  std::lock_guard<std::mutex> g(v.lock);
  if (v.open) return true;
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return false;
  if (!v.x.lib && !v.x.load()) {
    gdi::log("view: no X library; running without a live view");
    return false;
  }
  v.dpy = v.x.openDisplay(nullptr);
  if (!v.dpy) {
    gdi::log("view: cannot open display %s; running without a live view", display);
    return false;
  }
  int screen = DefaultScreen(v.dpy);
  // Frames are sent as 32-bit pixels with 8 bits a channel, which shallower displays do not take.
  if (DefaultDepth(v.dpy, screen) < 24) {
    gdi::log("view: display depth below 24 bits; running without a live view");
    v.x.closeDisplay(v.dpy);
    v.dpy = nullptr;
    return false;
  }
  v.win = v.x.createWindow(v.dpy, RootWindow(v.dpy, screen), 0, 0, kW, kH, 0, BlackPixel(v.dpy, screen),
                           BlackPixel(v.dpy, screen));
  v.x.storeName(v.dpy, v.win, "Terminal 800x480");
  v.x.selectInput(v.dpy, v.win, ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask);
  v.x.mapWindow(v.dpy, v.win);
  v.x.flush(v.dpy);
  v.input = input;
  v.ctx = ctx;
  // An earlier close left stop set; it must be cleared before the thread starts, or run would
  // return at once.
  v.stop = false;
  v.open = true;
  // Makes the thread show the stored frame right away, without waiting for the next pl_view_show.
  v.fresh = true;
  v.thread = std::thread(run, std::ref(v));
  return true;
}

void pl_view_show(const PlSurface& screen) {
  View& v = view();
  std::lock_guard<std::mutex> g(v.lock);
  if (!v.open || !screen.pixels) return;
  // Copies only the part both sizes share; with a smaller screen the rest of the frame keeps its
  // old contents.
  int w = std::min(screen.width, kW), h = std::min(screen.height, kH);
  for (int y = 0; y < h; y++)
    memcpy(&v.frame[static_cast<size_t>(y) * kW], screen.pixels + static_cast<intptr_t>(y) * screen.stride,
           static_cast<size_t>(w) * 4);
  v.fresh = true;
}

// Must not be called from the input callback: that runs on the view thread, which cannot join
// itself.
void pl_view_close() {
  View& v = view();
  std::thread t;
  {
    std::lock_guard<std::mutex> g(v.lock);
    if (!v.open) return;
    v.open = false;
    v.stop = true;
    v.input = nullptr;
    // The thread is moved out and joined after the lock is released, because run takes the same
    // lock in every round and a join under it would deadlock.
    t = std::move(v.thread);
  }
  if (t.joinable()) t.join();
}
