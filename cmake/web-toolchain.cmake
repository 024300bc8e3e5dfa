# The web build: emscripten's own toolchain, with the libraries that scripts/web-deps.sh built
# into SALVO_WEB_PREFIX (SDL2, SDL2_ttf, SDL2_mixer, FreeType, Bullet, SQLite, zlib, libpng).
#   cmake -S . -B BUILD -DCMAKE_TOOLCHAIN_FILE=cmake/web-toolchain.cmake -DSALVO_WEB_PREFIX=DIR
if(NOT SALVO_WEB_PREFIX)
  set(SALVO_WEB_PREFIX "$ENV{SALVO_WEB_PREFIX}")
endif()
if(NOT SALVO_WEB_PREFIX OR NOT EXISTS "${SALVO_WEB_PREFIX}/lib")
  message(FATAL_ERROR "SALVO_WEB_PREFIX must name the prefix that scripts/web-deps.sh printed")
endif()
# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SALVO_WEB_PREFIX)

if(NOT EMSCRIPTEN_ROOT_PATH)
  execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE _em_root
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _em_root)
    set(_em_root /usr/share/emscripten)
  endif()
  set(EMSCRIPTEN_ROOT_PATH "${_em_root}")
endif()
include("${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake")

list(PREPEND CMAKE_FIND_ROOT_PATH "${SALVO_WEB_PREFIX}")
list(PREPEND CMAKE_PREFIX_PATH "${SALVO_WEB_PREFIX}")
# emscripten ships an SDL2 config that means its downloadable port; ours is in the prefix.
set(SDL2_DIR "${SALVO_WEB_PREFIX}/lib/cmake/SDL2" CACHE PATH "" FORCE)
