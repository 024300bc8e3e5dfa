/*
 * Shows which design the chooser camera is standing at. Each update matches the camera's z against
 * `stops`, and the resulting index picks the name and the dot to light. The in-use mark goes
 * through the design table and ChooseCannon's current id instead, so it follows a new choice
 * without being told.
 */
#include "cannon/design_name.h"

#include "cannon/cannon_designs.h"
#include "cannon/choose_cannon.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(DesignName, Component) {
  c.field("stops", &DesignName::stops);
  c.field("names", &DesignName::names);
  c.field("label", &DesignName::label);
  c.field("dots", &DesignName::dots);
  c.field("dotOn", &DesignName::dotOn);
  c.field("dotOff", &DesignName::dotOff);
  c.field("inUse", &DesignName::inUse);
}

void DesignName::onStart() {
  GameObject* chooser = engine().find("ChooseCannon");
  camera_ = chooser ? chooser->findChild("SecondCamera") : nullptr;
  chooser_ = chooser ? chooser->get<ChooseCannon>() : nullptr;
  update();
}

void DesignName::update() {
  if (!camera_) return;
  float z = camera_->transform.position().z;
  // -1 stands for no matching stop: the name goes blank and every dot is dimmed. With stops {0,
  // -20} and z at -20, `at` is 1, so names[1] shows and the second dot lights.
  int at = -1;
  for (size_t i = 0; i < stops.size(); ++i)
    if (stops[i] == z) at = static_cast<int>(i);
  if (label) label->text = at >= 0 && at < static_cast<int>(names.size()) ? names[at] : "";
  if (inUse) {
    // The design the level's cannon was made from.
    bool chosen = false;
    if (chooser_)
      for (const CannonDesign& d : kCannonDesigns)
        chosen = chosen || (d.stop == z && d.cannonId == chooser_->cannonid);
    if (inUse->activeSelf() != chosen) inUse->setActive(chosen);
  }
  if (!dots) return;
  const auto& kids = dots->children();
  for (size_t i = 0; i < kids.size(); ++i) {
    if (auto* img = kids[i]->get<Image>()) img->color = static_cast<int>(i) == at ? dotOn : dotOff;
    float s = static_cast<int>(i) == at ? 1.35f : 1.0f;
    kids[i]->transform.localScale = {s, s, 1};
  }
}

}  // namespace salvo
