// A hit text: shows a given text and removes itself once its animation has played.
#pragma once

#include <string>

#include "platform/core/reflect.h"

namespace salvo {

class Animator;
class Text;

class PopUpText : public Component {
  SALVO_COMPONENT(PopUpText)
 public:
  Ref<Animator> animator;  // set in the template; its object carries the text
  Ref<Text> damageText;

  void checkConfiguration(ConfigCheck& check) const override;
  void onEnable() override;
  void SetText(const std::string& text);
};

}  // namespace salvo
