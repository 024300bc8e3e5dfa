#include "app/wiring/window_module_loader.h"

#include "platform/core/log.h"
#include "platform/core/module.h"

// Defined when the window side is linked into this program; then no module is loaded.
extern "C" const salvo::WindowModule* salvo_window_module() __attribute__((weak));

namespace salvo {

const WindowModule* windowModule(std::string* error) {
#ifdef __EMSCRIPTEN__
  if (error) *error = "a browser page has no window module";
  return nullptr;
#else
  using Entry = const WindowModule* (*)();
  Entry entry = salvo_window_module;
  if (!entry)
    entry = reinterpret_cast<Entry>(moduleEntry("salvo-window", "salvo_window_module", error));
  return entry ? entry() : nullptr;
#endif
}

std::unique_ptr<AudioOutput> openMixerAudio(const std::string& soundsDir) {
#ifdef __EMSCRIPTEN__
  return makeMixerAudio(soundsDir);
#else
  std::string err;
  const WindowModule* m = windowModule(&err);
  if (m) return m->makeMixerAudio(soundsDir);
  log::line("audio: " + err + "; playing silent");
  return makeSilentAudio();
#endif
}

}  // namespace salvo
