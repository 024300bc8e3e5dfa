// The floating texts (PopUpText, ComboText): one implementation, parameterised by the kind of
// text element the template carries. A text shows its template's wording or a given text and
// removes itself once its animation has played.
#pragma once

#include <string>
#include <vector>

#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace salvo {

// Self::kWhat names the text in log lines ("hit text").
template <class Self, class Label>
class FloatingText : public Component {
 public:
  Ref<Animator> animator;  // set in the template; its object carries the text element
  Ref<Label> damageText;   // taken from the animator's object when the text shows

  void checkConfiguration(ConfigCheck& check) const override {
    check.needSet(animator, "animator");
    if (animator && !animator->gameObject().template get<Label>())
      check.warn("the animator's object carries no " + Label::staticClass().name);
  }

  void onEnable() override {
    // Lives as long as the first clip playing on layer 0.
    std::vector<const AnimClip*> clips;
    if (animator) clips = animator->currentClips();
    if (!clips.empty())
      this->engine().destroy(&this->gameObject(), clips.front()->length);
    else
      log::line(std::string(Self::kWhat) + " \"" + this->gameObject().path() +
                "\": no animation clip playing, so it stays");
    damageText = animator ? animator->gameObject().template get<Label>() : nullptr;
  }

  void SetText(const std::string& text) {
    if (damageText) damageText->text = text;
  }
};

}  // namespace salvo
