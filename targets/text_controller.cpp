#include "targets/text_controller.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "targets/combo_text.h"
#include "targets/pop_up_text.h"

namespace salvo {
namespace {

// A text of the canvas from `tmpl`, placed as the template places it relative to the canvas.
GameObject* create(const Prefab* tmpl) {
  GameObject* canvas = TextController::canvas.get();
  if (!tmpl || !canvas) return nullptr;
  return canvas->engine().instantiate(*tmpl, canvas);
}

}  // namespace

void TextController::Initialize(Engine& engine) {
  // Every piece of a level starts with it: the first has found all there is to find, until
  // that canvas goes with its scene.
  if (canvas && &canvas->engine() == &engine && popUpText && combotext && xtext) return;
  canvas = engine.find("Canvas");
  popUpText = engine.loadPrefab("Prefabs/PopUpParent3");
  combotext = engine.loadPrefab("Prefabs/ComboTextParent");
  xtext = engine.loadPrefab("Prefabs/XTextParent");
}

void TextController::CreateFloatigText(const std::string& text, const Transform& /*location*/) {
  GameObject* o = create(popUpText);
  if (!o) return;
  auto* pop = o->get<PopUpText>();
  if (pop && pop->damageText) {
    pop->damageText->text = text;
  } else {
    log::line("hit text \"" + o->path() + "\": no PopUpText with a text element to show \"" + text +
              "\"");
  }
}

void TextController::CreateFloatigText1(const Transform& /*location*/) {
  create(combotext);
}

void TextController::CreateFloatigText2(const std::string& text, const Transform& /*location*/) {
  GameObject* o = create(xtext);
  if (!o) return;
  if (auto* combo = o->get<ComboText>()) {
    combo->SetText(text);
  } else {
    log::line("multiplier text \"" + o->path() + "\": no ComboText to show \"" + text + "\"");
  }
}

}  // namespace salvo
