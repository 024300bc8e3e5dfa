/*
 * Watches a file by its size and, when that has changed, asks the page script to sync through
 * Module.salvoSync; without that hook the request does nothing.
 */
#include "platform/web/storage.h"

#include <emscripten/emscripten.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace salvo::web {

void requestStorageSync() {
  EM_ASM({
    if (Module.salvoSync) Module.salvoSync();
  });
}

void AppendWatch::poll(int everyFrames) {
  if (++calls_ < everyFrames) return;
  calls_ = 0;
  std::error_code ec;
  // The error_code overload reports a missing file instead of throwing.
  std::uintmax_t size = std::filesystem::file_size(file_, ec);
  if (ec || size == seen_) return;
  if (size < seen_) seen_ = 0;  // started afresh
  if (console_) {
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(seen_));
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) std::printf("event: %s\n", line.c_str());
    std::fflush(stdout);
  }
  seen_ = size;
  requestStorageSync();
}

}  // namespace salvo::web
