#include "services/ads_scr.h"

#include "flow/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(AdsScr, Component) {}

void AdsScr::onStart() {
  Engine& e = engine();
  activelevel = e.activeSceneIndex();
  gameOverParent = e.find("Canvas");
  auto child = [](const ObjectRef& o, const char* name) {
    return o ? o->findChild(name) : nullptr;
  };
  gameOver = child(gameOverParent, "Panel");
  shield = child(gameOverParent, "Shield");
  shieldnumber = child(shield, "ShieldNumber");
  GameObject* score = child(gameOverParent, "ScoreTextFinal");
  scoreText = score ? score->get<TextLabel>() : nullptr;
  GameObject* label = child(shieldnumber, "ShieldNumberText");
  shieldnumbertext = label ? label->get<TextLabel>() : nullptr;

  if (shield) shield->setActive(false);
  // Before the first failure the cannon keeps the panel shrunk instead.
  if (BoxScriptFlags::p == 0 && gameOver) gameOver->setActive(false);

  PrefsStore* prefs = e.services().prefs;
  nshield = prefs ? prefs->getInt(prefkeys::kNShield, 0) : 0;
  if (shieldnumbertext) shieldnumbertext->text = std::to_string(nshield);
}

}  // namespace salvo
