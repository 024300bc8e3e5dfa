// Parts of the game that only some runs use (the window with its audio and input, the
// analytics uploader) are built as modules and loaded on first use, so a headless run never
// loads SDL, GL, the codecs or libcurl: the dynamic linker's work was most of its start-up.
//
// A module is <name>.so beside the running program (the build folder) or in the installed
// module folder (lib/salvo beside bin/). Only those two absolute paths are tried: the library
// search path and the working directory play no part.
#pragma once

#include <string>

namespace salvo {

// Opens the module (once; it stays loaded) and returns its entry point `symbol`. nullptr when
// the module is missing or does not load, with a reason that names the module's file.
void* moduleEntry(const std::string& name, const char* symbol, std::string* error);

}  // namespace salvo
