// A combo or multiplier text: shows its template's wording or a given text, and removes
// itself once its animation has played.
#pragma once

#include <string>

#include "platform/core/reflect.h"

namespace salvo {

class Animator;
class TextLabel;

class ComboText : public Component {
  SALVO_COMPONENT(ComboText)
 public:
  Ref<Animator> animator;  // set in the template; its object carries the label
  Ref<TextLabel> damageText;

  void checkConfiguration(ConfigCheck& check) const override;
  void onEnable() override;
  void SetText(const std::string& text);
};

}  // namespace salvo
