// Plays the sound of the object that carries it; the break sounds of the pieces and the
// catch ring go through here, and only while the sound setting is on (the callers check).
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class Sound : public Component {
  SALVO_COMPONENT(Sound)
 public:
  // The object's audio source, from the start of its clip.
  void Music();

 private:
  bool warned_ = false;
};

}  // namespace salvo
