#!/usr/bin/env python3
"""Plays a windowed program like a person holding the mouse button down.

    xtest_hold.py [--title Salvo] [--at 0.5,0.7] [--hold 3] [--keys F11,F11] [--timeout 40]
                  -- PROGRAM ARGS...

Starts PROGRAM on the X display of $DISPLAY, waits for its window (by title) to be viewable,
moves the pointer onto it (a point given as fractions of the window's size), presses the left
button through the XTEST extension, holds it for the given seconds and lets go (--hold 0: no
press). Then it types the --keys one by one (X key names), --key-gap seconds apart, and prints
the window's place after each. Then it waits for PROGRAM to end by itself and exits with its
exit code (124 when it had to be stopped after the timeout, 125 when no window appeared).
Needs libX11 and libXtst (Debian: libxtst6).
"""

import argparse
import ctypes
import subprocess
import sys
import time

Window = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", Window), ("c_class", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


IS_VIEWABLE = 2


class X:
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x, t = self.x11, self.xtst
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = Window
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window),
                                 ctypes.POINTER(Window), ctypes.POINTER(ctypes.POINTER(Window)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window,
                                           ctypes.POINTER(XWindowAttributes)]
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                        ctypes.c_ulong]
        t.XTestQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 4
        t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
        t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        # A window can go between listing it and asking about it (SDL makes and drops helper
        # windows while it starts); Xlib's default handler would end this program for that.
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore = handler(lambda dpy, event: 0)
        x.XSetErrorHandler.argtypes = [handler]
        x.XSetErrorHandler(self._ignore)
        self.dpy = x.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("xtest_hold: cannot open the X display (is DISPLAY set?)")
        n = [ctypes.c_int() for _ in range(4)]
        if not t.XTestQueryExtension(self.dpy, *[ctypes.byref(v) for v in n]):
            raise SystemExit("xtest_hold: the X server has no XTEST extension")
        self.root = x.XDefaultRootWindow(self.dpy)

    def children(self, w):
        root, parent = Window(), Window()
        kids = ctypes.POINTER(Window)()
        n = ctypes.c_uint()
        if not self.x11.XQueryTree(self.dpy, w, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            self.x11.XFree(kids)
        return out

    def name(self, w):
        p = ctypes.c_char_p()
        if not self.x11.XFetchName(self.dpy, w, ctypes.byref(p)) or not p.value:
            return None
        s = p.value.decode("utf-8", "replace")
        self.x11.XFree(p)
        return s

    def find_viewable(self, title):
        """(x, y, w, h) on the root window of a viewable window with this title, or None."""
        todo = [self.root]
        while todo:
            w = todo.pop()
            if w != self.root and self.name(w) == title:
                a = XWindowAttributes()
                if self.x11.XGetWindowAttributes(self.dpy, w, ctypes.byref(a)) and \
                        a.map_state == IS_VIEWABLE:
                    rx, ry, child = ctypes.c_int(), ctypes.c_int(), Window()
                    self.x11.XTranslateCoordinates(self.dpy, w, self.root, 0, 0, ctypes.byref(rx),
                                                   ctypes.byref(ry), ctypes.byref(child))
                    return rx.value, ry.value, a.width, a.height
            todo.extend(self.children(w))
        return None

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XSync(self.dpy, 0)

    def key(self, name):
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        if not code:
            raise SystemExit("xtest_hold: no key named %r" % name)
        for down in (1, 0):
            self.xtst.XTestFakeKeyEvent(self.dpy, code, down, 0)
            self.x11.XSync(self.dpy, 0)
            time.sleep(0.05)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1 if down else 0, 0)
        self.x11.XSync(self.dpy, 0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--title", default="Salvo", help="the window's title")
    ap.add_argument("--at", default="0.5,0.7", help="where to press: fractions of width,height")
    ap.add_argument("--settle", type=float, default=0.5,
                    help="seconds between the window showing and the press")
    ap.add_argument("--hold", type=float, default=3, help="seconds the button stays down")
    ap.add_argument("--keys", default="", help="keys to type after the press, comma-separated")
    ap.add_argument("--key-gap", type=float, default=1.0,
                    help="seconds after each key before the window's place is printed")
    ap.add_argument("--timeout", type=float, default=40, help="seconds before giving up")
    ap.add_argument("program", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    prog = a.program[1:] if a.program[:1] == ["--"] else a.program
    if not prog:
        ap.error("no program to run")
    fx, fy = (float(v) for v in a.at.split(","))

    x = X()
    start = time.monotonic()
    child = subprocess.Popen(prog)  # an argument list: no shell

    def stop(code, why):
        print("xtest_hold: " + why, file=sys.stderr)
        child.kill()
        child.wait()
        return code

    rect = None
    while rect is None:
        if child.poll() is not None:
            print("xtest_hold: the program ended before its window showed", file=sys.stderr)
            return 125
        if time.monotonic() - start > a.timeout:
            return stop(125, "no window titled %r appeared" % a.title)
        rect = x.find_viewable(a.title)
        if rect is None:
            time.sleep(0.05)
    time.sleep(a.settle)
    wx, wy, ww, wh = rect
    px, py = wx + int(ww * fx), wy + int(wh * fy)
    x.move(px, py)
    time.sleep(0.1)
    if a.hold > 0:
        x.button(True)
        print("xtest_hold: button down at %d,%d on the %dx%d window" % (px, py, ww, wh),
              file=sys.stderr)
        time.sleep(a.hold)
        x.button(False)
        print("xtest_hold: button up", file=sys.stderr)
    # With the pointer on the window, keys go to it even with no window manager to focus it.
    for name in filter(None, a.keys.split(",")):
        x.key(name)
        time.sleep(a.key_gap)
        r = x.find_viewable(a.title)
        where = "%dx%d at %d,%d" % (r[2], r[3], r[0], r[1]) if r else "not viewable"
        print("xtest_hold: key %s; window %s" % (name, where), file=sys.stderr)
    try:
        return child.wait(timeout=max(1.0, a.timeout - (time.monotonic() - start)))
    except subprocess.TimeoutExpired:
        return stop(124, "the program did not end by itself")
    finally:
        x.x11.XCloseDisplay(x.dpy)


if __name__ == "__main__":
    sys.exit(main())
