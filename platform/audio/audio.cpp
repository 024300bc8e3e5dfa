// Audio output: the silent recorder of headless runs and tests, and the audio source.
// SDL2_mixer is in mixer_audio.cpp, part of the window module.
#include "platform/audio/audio.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/recent.h"

namespace salvo {
namespace {

class SilentAudio : public AudioOutput {
 public:
  void play(const std::string& clip, float) override { keepRecent(plays_, clip); }
  void pauseAll(bool) override {}
  const std::vector<std::string>& plays() const override { return plays_; }

 private:
  std::vector<std::string> plays_;
};

}  // namespace

std::unique_ptr<AudioOutput> makeSilentAudio() {
  return std::make_unique<SilentAudio>();
}

SALVO_CLASS(AudioSource, Component) {
  c.field("clip", &AudioSource::clip);
  c.field("volume", &AudioSource::volume);
  c.method("Play", &AudioSource::play);
}

void AudioSource::play() {
  if (clip.empty()) {
    if (!warnedNoClip_)
      log::line("audio: the audio source on \"" + gameObject().path() + "\" has no clip");
    warnedNoClip_ = true;
    return;
  }
  if (auto* out = engine().services().audio) out->play(clip, volume);
}

}  // namespace salvo
