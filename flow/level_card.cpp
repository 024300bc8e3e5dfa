/*
 * Fills and shows a card whenever the component is enabled, and hides it on disable. The score is
 * read back from the text of a canvas label and combined with the stored record. Lookups may come
 * back empty: a missing card ends the work, and a missing child loses only its own text.
 */
#include "flow/level_card.h"

#include <algorithm>
#include <string>

#include "flow/pref_keys.h"
#include "flow/score_label.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(LevelCard, Component) {
  c.field("card", &LevelCard::card);
}

namespace {

constexpr const char* kLabels[] = {"Level", "Score", "Best"};

TextLabel* labelOf(const ObjectRef& card, const char* name) {
  GameObject* o = card ? card->findChild(name) : nullptr;
  return o ? o->get<TextLabel>() : nullptr;
}

}  // namespace

void LevelCard::checkConfiguration(ConfigCheck& check) const {
  check.needSet(card, "card");
  check.needPath("Canvas/ScoreTextFinal");
  if (card)
    for (const char* name : kLabels)
      if (!labelOf(card, name))
        check.warn("\"card\" has no child \"" + std::string(name) + "\" with a text label");
}

int LevelCard::best(int score, int record) {
  return std::max(score, record);
}

void LevelCard::onEnable() {
  if (!card) return;
  Engine& e = engine();
  GameObject* canvas = e.find("Canvas");
  GameObject* scoreObj = canvas ? canvas->findChild("ScoreTextFinal") : nullptr;
  // With no canvas or label, parseScore gets null and returns 0, so the card still opens.
  int score = parseScore(scoreObj ? scoreObj->get<TextLabel>() : nullptr);
  int record = e.services().prefs->getInt(prefkeys::kRecord, 0);
  if (auto* l = labelOf(card, "Level"))
    l->text = "LEVEL " + std::to_string(e.activeSceneIndex() + 1);
  if (auto* l = labelOf(card, "Score")) l->text = std::to_string(score);
  // Score 150 against record 120 shows "BEST 150"; the stored record is not changed here.
  if (auto* l = labelOf(card, "Best")) l->text = "BEST " + std::to_string(best(score, record));
  // Activated last, once the texts are in place.
  card->setActive(true);
}

void LevelCard::onDisable() {
  if (card) card->setActive(false);
}

}  // namespace salvo
