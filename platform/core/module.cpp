/*
 * Finds a shared library beside the executable or in the installed module folder, opens it and
 * looks up a symbol in it. Handles stay in a map under a mutex, so a later call for the same name
 * goes straight to the lookup. A failure returns nullptr with the reason in *error, if given; a
 * browser build fails for every name.
 */
#include "platform/core/module.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif

#ifndef SALVO_INSTALLED_MODULES
// Taken relative to the executable's folder: /opt/game/bin leads to /opt/game/lib/salvo.
#define SALVO_INSTALLED_MODULES "../lib/salvo"
#endif

namespace salvo {

namespace fs = std::filesystem;

void* moduleEntry(const std::string& name, const char* symbol, std::string* error) {
  auto fail = [&](const std::string& why) -> void* {
    if (error) *error = why;
    return nullptr;
  };
#ifdef __EMSCRIPTEN__
  (void)symbol;
  return fail("the module " + name + ".so cannot be loaded in a browser");
#else
  static std::mutex m;
  static std::map<std::string, void*> opened;  // name -> handle, kept for the process
  std::lock_guard<std::mutex> lock(m);
  // Puts in a null entry for a new name; a failed load leaves it null, so the next call searches
  // again.
  void* handle = opened[name];
  std::string tried;
  if (!handle) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("the module " + name + ".so cannot be found: " + ec.message());
    std::vector<fs::path> candidates = {
        exe.parent_path() / (name + ".so"),
        (exe.parent_path() / SALVO_INSTALLED_MODULES / (name + ".so")).lexically_normal()};
    for (const fs::path& file : candidates) {
      if (!fs::exists(file, ec)) continue;
      // RTLD_NOW: a module that does not fit this program fails here, with the missing
      // symbol named, rather than at some later call.
      handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
      // A file that exists but does not load ends the search; the second folder is not tried in
      // its place.
      const char* why = dlerror();
      return fail("the module " + file.string() + " does not load: " + (why ? why : "?"));
    }
    if (!handle)
      return fail("the module " + name + ".so is missing (looked in " +
                  candidates[0].parent_path().string() + " and " +
                  candidates[1].parent_path().string() + ")");
    opened[name] = handle;
  }
  dlerror();
  void* entry = dlsym(handle, symbol);
  if (!entry) return fail("the module " + name + ".so has no entry point " + symbol);
  return entry;
#endif
}

}  // namespace salvo
