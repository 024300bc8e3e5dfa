/*
 * Tells whether somebody will act on a fullscreen request, by reading the property that a running
 * window manager sets on the X root window. The X functions come from a table filled once, on the
 * first call that gets as far as an X11 window. A build without the X headers, another video
 * backend or a missing symbol all answer true, so false always rests on what the X server said.
 */
#include "platform/render/gl/window_manager.h"

#include <SDL2/SDL.h>

#if __has_include(<X11/Xlib.h>) && !defined(__EMSCRIPTEN__)
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#define SALVO_X11 1
#endif

namespace salvo::gl {

#ifdef SALVO_X11
namespace {

// libX11 is already loaded by SDL; reached at run time, so the build links no X library.
struct Xlib {
  decltype(&XInternAtom) internAtom = nullptr;
  decltype(&XGetWindowProperty) getWindowProperty = nullptr;
  decltype(&XFree) free = nullptr;
  bool ok() const { return internAtom && getWindowProperty && free; }
};

const Xlib& xlib() {
  static const Xlib x = [] {
    Xlib r;
    // RTLD_NOLOAD gives a handle only if the library is already in the process; otherwise the
    // table stays empty and ok() is false.
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return r;
    r.internAtom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(lib, "XInternAtom"));
    r.getWindowProperty =
        reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(lib, "XGetWindowProperty"));
    r.free = reinterpret_cast<decltype(&XFree)>(dlsym(lib, "XFree"));
    return r;
  }();
  return x;
}

}  // namespace
#endif

bool windowManagerRuns(SDL_Window* win) {
#ifdef SALVO_X11
  SDL_SysWMinfo info;
  // SDL reads this version to know the struct's layout, so it must be set before the call.
  SDL_VERSION(&info.version);
  if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  const Xlib& x = xlib();
  if (!x.ok()) return true;
  // A running window manager names its check window on the root (the EWMH convention).
  Display* d = info.info.x11.display;
  Atom check = x.internAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // A missing property still returns Success, with type None and no items, hence the three tests
  // below.
  int rc = x.getWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &items, &after, &data);
  if (data) x.free(data);
  return rc == Success && type == XA_WINDOW && items == 1;
#else
  (void)win;
  return true;
#endif
}

}  // namespace salvo::gl
