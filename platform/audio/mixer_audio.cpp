// Audio output on SDL2_mixer (the window module's; headless runs record plays silently).
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cctype>
#include <map>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#define SALVO_QUIET_ALSA 1
#endif

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/recent.h"

namespace salvo {
namespace {

// Clip names come from scene files and name a file under the sounds folder: plain relative
// names only, so a scene cannot reach outside it.
bool plainClipName(const std::string& clip) {
  if (clip.empty() || clip.front() == '/' || clip.back() == '/') return false;
  size_t start = 0;
  while (start <= clip.size()) {
    size_t end = clip.find('/', start);
    if (end == std::string::npos) end = clip.size();
    std::string seg = clip.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (char c : seg)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
            c == ' '))
        return false;
    start = end + 1;
  }
  return true;
}

#ifdef SALVO_QUIET_ALSA
// libasound writes its own lines to stderr while SDL probes for a device ("ALSA lib ... cannot
// find card '0'"), before we can say anything. We say it once, in our words, so its handler
// is given one that drops them. Looked up at run time: without libasound there is nothing to
// quiet, and the build needs no ALSA headers.
extern "C" void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* lib = dlopen("libasound.so.2", RTLD_NOW);  // kept open: the handler must stay set
  if (!lib) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler")))
    set(&dropAlsaMessage);
}
#else
void quietAlsa() {}
#endif

class MixerAudio : public AudioOutput {
 public:
  static constexpr int kChannels = 16;

  explicit MixerAudio(std::string soundsDir) : dir_(std::move(soundsDir)) {}
  // False with one log line when there is no audio device.
  bool open() {
    quietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      log::line(std::string("audio: no audio device (") + SDL_GetError() + "); playing silent");
      return false;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
      log::line(std::string("audio: cannot open the audio device (") + Mix_GetError() +
                "); playing silent");
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    Mix_AllocateChannels(kChannels);
    open_ = true;
    return true;
  }

  ~MixerAudio() override {
    if (!open_) return;
    Mix_HaltChannel(-1);
    for (auto& [name, chunk] : chunks_)
      if (chunk) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void play(const std::string& clip, float volume) override {
    keepRecent(plays_, clip);
    Mix_Chunk* chunk = load(clip);
    if (!chunk) return;
    // Take a free channel (or the oldest) and set its volume before the clip starts.
    int ch = Mix_GroupAvailable(-1);
    if (ch < 0) ch = Mix_GroupOldest(-1);
    if (ch < 0) return;
    Mix_HaltChannel(ch);
    Mix_Volume(ch, static_cast<int>(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
    ch = Mix_PlayChannel(ch, chunk, 0);
    if (ch >= 0 && paused_) Mix_Pause(ch);
  }

  void pauseAll(bool paused) override {
    paused_ = paused;
    if (paused)
      Mix_Pause(-1);
    else
      Mix_Resume(-1);
  }

  const std::vector<std::string>& plays() const override { return plays_; }

 private:
  // Loaded on first use and kept; a clip that cannot be loaded is said once and stays silent.
  Mix_Chunk* load(const std::string& clip) {
    auto it = chunks_.find(clip);
    if (it != chunks_.end()) return it->second;
    Mix_Chunk* chunk = nullptr;
    if (!plainClipName(clip)) {
      log::line("audio: clip name \"" + clip + "\" is not a plain name under " + dir_ +
                "; not played");
    } else {
      std::string file = dir_ + "/" + clip + ".wav";
      chunk = Mix_LoadWAV(file.c_str());
      if (!chunk)
        log::line("audio: cannot load clip \"" + clip + "\" from " + file + " (" + Mix_GetError() +
                  ")");
    }
    chunks_[clip] = chunk;
    return chunk;
  }

  std::string dir_;
  bool open_ = false, paused_ = false;
  std::map<std::string, Mix_Chunk*> chunks_;
  std::vector<std::string> plays_;
};

}  // namespace

std::unique_ptr<AudioOutput> makeMixerAudio(const std::string& soundsDir) {
  auto mixer = std::make_unique<MixerAudio>(soundsDir);
  if (mixer->open()) return mixer;
  return makeSilentAudio();
}

}  // namespace salvo
