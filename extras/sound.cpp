#include "extras/sound.h"

#include "flow/shared_flags.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace salvo {

SALVO_CLASS(Sound, Component) {
  c.method("Music", &Sound::Music);
}

void Sound::Music() {
  if (auto* source = gameObject().get<AudioSource>()) {
    source->play();
    return;
  }
  if (!warned_)
    log::line("Sound on \"" + gameObject().path() + "\": the object has no audio source");
  warned_ = true;
}

namespace actionsound {

void play(Engine& engine, const char* clip, float volume) {
  if (!SettingsFlags::mut) return;
  if (AudioOutput* out = engine.services().audio) out->play(clip, volume);
}

}  // namespace actionsound

}  // namespace salvo
