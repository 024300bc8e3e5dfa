#include "flow/first_run_coach.h"

#include <cmath>

#include "cannon/cannon_script.h"
#include "cannon/rotator.h"
#include "flow/pref_keys.h"
#include "flow/shared_flags.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "targets/armed_look.h"
#include "targets/lane_guide.h"

namespace salvo {

SALVO_CLASS(FirstRunCoach, Component) {
  c.field("hand", &FirstRunCoach::hand);
  c.field("line", &FirstRunCoach::line);
  c.field("hideWhile", &FirstRunCoach::hideWhile);
  c.field("reach", &FirstRunCoach::reach);
  c.field("tapRise", &FirstRunCoach::tapRise);
  c.field("waitText", &FirstRunCoach::waitText);
  c.field("lead", &FirstRunCoach::lead);
}

void FirstRunCoach::checkConfiguration(ConfigCheck& check) const {
  check.needSet(hand, "hand");
  check.needSet(line, "line");
  check.needNamed("LaneGuide");
}

void FirstRunCoach::onStart() {
  PrefsStore* prefs = engine().services().prefs;
  on_ = engine().activeSceneIndex() == 0 && prefs && prefs->getInt(prefkeys::kCoached, 0) == 0 &&
        GreenFlags::count == 0;
  if (line) rest_ = line->color, tapText_ = line->text;
  gameObject().setActive(on_);
  if (on_ && hideWhile) hideWhile->setActive(false);
}

void FirstRunCoach::finish() {
  on_ = false;
  if (PrefsStore* prefs = engine().services().prefs) {
    prefs->setInt(prefkeys::kCoached, 1);
    prefs->save();
  }
  if (hideWhile) hideWhile->setActive(true);
  gameObject().setActive(false);
}

bool FirstRunCoach::hitIfPressedNow() const {
  GameObject* g = engine().find("LaneGuide");
  const LaneGuide* guide = g ? g->get<LaneGuide>() : nullptr;
  GameObject* piece = guide ? guide->litPiece() : nullptr;
  GameObject* cannon = engine().findWithTag("cannon");
  const CannonScript* gun = cannon ? cannon->get<CannonScript>() : nullptr;
  const Rotator* turn = piece ? piece->get<Rotator>() : nullptr;
  const ArmedLook* look = piece ? piece->get<ArmedLook>() : nullptr;
  Vec3 x, o, d;
  if (!turn || !look || !look->trigger || !gun || gun->speed <= 0 || !CannonScriptFlags::check5 ||
      !RotatorFlags::check || !guide->crossing(x) || !lane::ballLine(*cannon, o, d))
    return false;
  // Frames the ball needs to the crossing, and where the block stands by then.
  const float frames = (x - o).dot(d) / (gun->speed * Engine::kTick) + lead / Engine::kTick;
  const Vec3 hub = piece->transform.position();
  const Vec3 axis = piece->transform.transformDirection({0, 1, 0});
  const Vec3 now = look->trigger->gameObject().transform.position();
  const Vec3 then = hub + Quat::axisAngle(axis, turn->speed * frames).rotate(now - hub);
  // Inside the block's half width, with the ball's radius.
  return (then - x).length() < 0.8f;
}

void FirstRunCoach::update() {
  if (!on_) return;
  if (GreenFlags::count > 0) {
    finish();
    return;
  }
  t_ += engine().deltaTime();
  now_ = hitIfPressedNow();
  GameObject* g = engine().find("LaneGuide");
  const LaneGuide* guide = g ? g->get<LaneGuide>() : nullptr;
  GameObject* camObj = engine().find("Main Camera");
  const Camera* cam = camObj ? camObj->get<Camera>() : nullptr;
  GameObject* canvasObj = engine().find("Canvas");
  const Canvas* canvas = canvasObj ? canvasObj->get<Canvas>() : nullptr;
  Vec2 screen = engine().screenSize();
  Vec3 x;
  Vec2 px;
  // While a ball flies the hand steps aside: a press now would void that ball.
  const bool flying = !CannonScriptFlags::check5;
  const bool seen = !flying && guide && cam && canvas && screen.x > 0 && screen.y > 0 &&
                    guide->crossing(x) && cam->worldToScreen(x, screen, px);
  if (hand) {
    if (hand->activeSelf() != seen) hand->setActive(seen);
    if (seen)
      if (auto* rt = hand->get<RectTransform>()) {
        const float k = canvas->scaleFactor();
        const float rise = now_ ? tapRise : tapRise * 0.25f * (0.5f + 0.5f * std::sin(t_ * 4));
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->position = {px.x / k, (screen.y - px.y) / k - reach + rise};
      }
  }
  // The line lights up in the moments a tap would hit.
  if (line) {
    line->color = now_ ? Color{1.0f, 0.82f, 0.3f, 1} : rest_;
    const std::string& text = flying ? waitText : tapText_;
    if (line->text != text) line->text = text;
  }
}

}  // namespace salvo
