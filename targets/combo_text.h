// A combo or multiplier text: shows its template's wording or a given text, and removes
// itself once its animation has played.
#pragma once

#include "targets/floating_text.h"

namespace salvo {

class ComboText : public FloatingText<ComboText, TextLabel> {
  SALVO_COMPONENT(ComboText)
 public:
  static constexpr const char* kWhat = "combo text";
};

}  // namespace salvo
