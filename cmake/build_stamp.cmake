# Writes the build stamp header: the compiler, a hash of the compile flags and of every header
# under platform/ (what the program and its modules share). A module whose stamp differs from
# the program's belongs to another build and is refused (platform/core/module.h).
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DCOMPILER=... -DFLAGS=... -P build_stamp.cmake
file(GLOB_RECURSE headers RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/platform/*.h")
list(SORT headers)
set(text "${COMPILER}\n${FLAGS}\n")
foreach(h ${headers})
  file(SHA256 "${SOURCE_DIR}/${h}" sum)
  string(APPEND text "${h} ${sum}\n")
endforeach()
string(SHA256 hash "${text}")
string(SUBSTRING "${hash}" 0 16 hash)
string(REPLACE " " "-" compiler "${COMPILER}")
set(content "// Written by cmake/build_stamp.cmake.\n#ifndef SALVO_BUILD_STAMP\n#define SALVO_BUILD_STAMP \"${compiler}-${hash}\"\n#endif\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
