// Parts of the game that only some runs use (the window with its audio and input, the
// analytics uploader) are built as modules and loaded on first use, so a headless run never
// loads SDL, GL, the codecs or libcurl: the dynamic linker's work was most of its start-up.
//
// A module is <name>.so beside the running program (the build folder) or in the installed
// module folder (lib/salvo beside bin/). Only those two absolute paths are tried: the library
// search path and the working directory play no part.
//
// A module takes the engine from the program, so the two must come from one build: each
// carries the build's stamp (the compiler, and a hash of the compile flags and of the engine's
// headers), which is read from the module's file before it is loaded and must be the program's.
// The program exports only what its modules use, a module only its entry point.
#pragma once

#include <string>

#include "salvo_build_stamp.h"

// In each module's entry file: the stamp, in the section moduleEntry reads.
#define SALVO_MODULE_STAMP                                                           \
  [[gnu::used, gnu::section(".salvo_stamp")]] static const char salvoModuleStamp[] = \
      SALVO_BUILD_STAMP;

// A module's entry point, the one symbol it exports.
#define SALVO_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace salvo {

// This program's build stamp.
const char* buildStamp();

// The stamp of a module file, "" when it has none (with the reason in `error`).
std::string moduleStamp(const std::string& file, std::string* error);

// Opens the module (once; it stays loaded) and returns its entry point `symbol`. nullptr when
// the module is missing, belongs to another build or does not load, with a reason that names
// the module's file (and, for another build, both stamps).
void* moduleEntry(const std::string& name, const char* symbol, std::string* error);

}  // namespace salvo
