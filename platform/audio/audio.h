// Audio: sources play clips by name through the audio output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/reflect.h"

namespace salvo {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Plays the clip from its start ("content/sounds/<clip>.wav").
  virtual void play(const std::string& clip, float volume) = 0;
  virtual void pauseAll(bool paused) = 0;
  // Every play asked for, in order (headless runs and tests read it).
  virtual const std::vector<std::string>& plays() const = 0;
};

// Records plays and makes no sound.
std::unique_ptr<AudioOutput> makeSilentAudio();
// SDL2_mixer; with no audio device it falls back to silence with one log line. On the desktop
// it is part of the window module: programs get it through app/wiring's openMixerAudio.
std::unique_ptr<AudioOutput> makeMixerAudio(const std::string& soundsDir);

class AudioSource : public Component {
  SALVO_COMPONENT(AudioSource)
 public:
  std::string clip;  // a name under content/sounds, without ".wav"
  float volume = 1;
  // Plays the clip from its start through the engine's audio output (nothing without one).
  void play();

 private:
  bool warnedNoClip_ = false;
};

}  // namespace salvo
