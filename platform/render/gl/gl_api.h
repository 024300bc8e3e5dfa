// The OpenGL entry points: libepoxy on the desktop; in the browser WebGL 2, which is GLES 3
// and needs no loader.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif
