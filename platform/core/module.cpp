#include "platform/core/module.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#include <elf.h>
#endif

#ifndef SALVO_INSTALLED_MODULES
// Taken relative to the executable's folder: /opt/game/bin leads to /opt/game/lib/salvo.
#define SALVO_INSTALLED_MODULES "../lib/salvo"
#endif

namespace salvo {

namespace fs = std::filesystem;

const char* buildStamp() {
  return SALVO_BUILD_STAMP;
}

#ifndef __EMSCRIPTEN__
namespace {

// The ".salvo_stamp" section of an ELF file of the program's own class, read without loading
// it: a module of another build may not even load (a symbol it needs is gone).
template <class Ehdr, class Shdr>
std::string stampSection(std::ifstream& in, std::string& why) {
  Ehdr eh;
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return why = "it is cut short", "";
  if (eh.e_shentsize != sizeof(Shdr) || eh.e_shstrndx >= eh.e_shnum)
    return why = "its section table is damaged", "";
  std::vector<Shdr> sections(eh.e_shnum);
  in.seekg(static_cast<std::streamoff>(eh.e_shoff));
  if (!in.read(reinterpret_cast<char*>(sections.data()),
               static_cast<std::streamsize>(sections.size() * sizeof(Shdr))))
    return why = "its section table is cut short", "";
  auto read = [&](const Shdr& s, size_t cap, std::string& out) {
    out.assign(std::min<size_t>(s.sh_size, cap), '\0');
    in.seekg(static_cast<std::streamoff>(s.sh_offset));
    return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(out.size())));
  };
  std::string names;
  if (!read(sections[eh.e_shstrndx], 1 << 20, names))
    return why = "its section names are cut short", "";
  const std::string wanted = ".salvo_stamp";
  for (const Shdr& s : sections) {
    if (s.sh_name + wanted.size() >= names.size() ||
        names.compare(s.sh_name, wanted.size() + 1, wanted.c_str(), wanted.size() + 1) != 0)
      continue;
    std::string stamp;
    if (!read(s, 256, stamp)) return why = "its stamp is cut short", "";
    stamp.resize(std::min(stamp.find('\0'), stamp.size()));
    if (stamp.empty()) why = "its stamp is empty";
    return stamp;
  }
  return why = "it carries no build stamp", "";
}

}  // namespace
#endif

std::string moduleStamp(const std::string& file, std::string* error) {
  std::string why;
#ifdef __EMSCRIPTEN__
  (void)file;
  why = "a browser page has no modules";
#else
  std::ifstream in(file, std::ios::binary);
  unsigned char ident[EI_NIDENT] = {};
  if (!in) {
    why = "it cannot be read";
  } else if (!in.read(reinterpret_cast<char*>(ident), sizeof ident) ||
             std::string(reinterpret_cast<char*>(ident), 4) != std::string(ELFMAG, SELFMAG)) {
    why = "it is not a shared library";
  } else if (ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
    why = "it is built for another machine";
  } else {
    std::string stamp = sizeof(void*) == 8 ? stampSection<Elf64_Ehdr, Elf64_Shdr>(in, why)
                                           : stampSection<Elf32_Ehdr, Elf32_Shdr>(in, why);
    if (!stamp.empty()) return stamp;
  }
#endif
  if (error) *error = why;
  return "";
}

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
  void* handle = opened[name];
  if (!handle) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("the module " + name + ".so cannot be found: " + ec.message());
    std::vector<fs::path> candidates = {
        exe.parent_path() / (name + ".so"),
        (exe.parent_path() / SALVO_INSTALLED_MODULES / (name + ".so")).lexically_normal()};
    for (const fs::path& file : candidates) {
      if (!fs::exists(file, ec)) continue;
      std::string why;
      std::string stamp = moduleStamp(file.string(), &why);
      if (stamp.empty())
        return fail("the module " + file.string() + " belongs to another build of salvo: " + why +
                    " (this program's stamp is " + buildStamp() + ")");
      if (stamp != buildStamp())
        return fail("the module " + file.string() +
                    " belongs to another build of salvo: its stamp is " + stamp +
                    ", this program's is " + buildStamp());
      // RTLD_NOW: a module that does not fit this program fails here, with the missing
      // symbol named, rather than at some later call.
      handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
      const char* err = dlerror();
      return fail("the module " + file.string() + " does not load: " + (err ? err : "?"));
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
