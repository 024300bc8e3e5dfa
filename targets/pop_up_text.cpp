#include "targets/pop_up_text.h"

#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(PopUpText, Component) {
  c.field("animator", &PopUpText::animator);
}

void PopUpText::checkConfiguration(ConfigCheck& check) const {
  check.needSet(animator, "animator");
  check.needSet(damageText, "damageText");
}

void PopUpText::onEnable() {
  // Lives as long as the first clip playing on layer 0.
  std::vector<const AnimClip*> clips;
  if (animator) clips = animator->currentClips();
  if (!clips.empty()) {
    engine().destroy(&gameObject(), clips.front()->length);
  } else {
    log::line("hit text \"" + gameObject().path() + "\": no animation clip playing, so it stays");
  }
  damageText = animator ? animator->gameObject().get<Text>() : nullptr;
}

void PopUpText::SetText(const std::string& text) {
  if (damageText) damageText->text = text;
}

}  // namespace salvo
