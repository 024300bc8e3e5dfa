#include "flow/cube_counter.h"

#include <algorithm>

#include "flow/cube_script.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(CubeCounter, Component) {
  c.field("cube", &CubeCounter::cube);
  c.field("hideWhile", &CubeCounter::hideWhile);
  c.field("balls", &CubeCounter::balls);
}

namespace {
constexpr float kBumpSeconds = 0.25f;
constexpr float kBump = 0.2f;  // the scale a new arrival adds, at most
}  // namespace

std::string CubeCounter::text(int arrived, int balls) {
  const int left = std::max(0, balls - std::max(0, arrived));
  if (left == 0) return "ALL IN";
  return std::to_string(left) + (left == 1 ? " BALL TO GO" : " BALLS TO GO");
}

void CubeCounter::checkConfiguration(ConfigCheck& check) const {
  if (!cube) check.needNamed("FinishCube");
  GameObject* p = gameObject().findChild("Pill");
  if (!p)
    check.warn("no child \"Pill\"");
  else if (!p->getInChildren<TextLabel>())
    check.warn("\"Pill\" carries no text label");
  if (balls < 1) check.warn("\"balls\" is below 1");
}

void CubeCounter::onStart() {
  if (!cube)
    if (GameObject* o = engine().find("FinishCube")) cube = o->get<CubeScript>();
  pill_ = gameObject().findChild("Pill");
  update();
}

void CubeCounter::update() {
  GameObject* p = pill_.get();
  if (!p) return;
  const bool covered = std::any_of(hideWhile.begin(), hideWhile.end(),
                                   [](const ObjectRef& o) { return o && o->activeInHierarchy(); });
  const bool seen = cube && !covered;
  if (p->activeSelf() != seen) p->setActive(seen);
  if (!seen) return;
  const int k = cube->k;
  if (k != shownCount_) {
    if (auto* label = p->getInChildren<TextLabel>()) label->text = text(k, balls);
    if (shownCount_ >= 0) bump_ = kBumpSeconds;  // not for the first count shown
    shownCount_ = k;
  }
  bump_ = std::max(0.0f, bump_ - Engine::kTick);
  const float b = bump_ / kBumpSeconds;
  const float s = 1 + kBump * b * b;
  p->transform.localScale = {s, s, 1};
}

}  // namespace salvo
