// A hit text: shows a given text and removes itself once its animation has played.
#pragma once

#include "targets/floating_text.h"

namespace salvo {

class PopUpText : public FloatingText<PopUpText, Text> {
  SALVO_COMPONENT(PopUpText)
 public:
  static constexpr const char* kWhat = "hit text";
};

}  // namespace salvo
