#include "targets/test1.h"

#include <cmath>

#include "flow/score_label.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"
#include "extras/sound.h"
#include "targets/green.h"
#include "targets/math_parabola.h"
#include "targets/ring_regrow.h"
#include "targets/text_controller.h"

namespace salvo {

SALVO_CLASS(Test1, Component) {
  c.field("s", &Test1::s);
  c.field("obj", &Test1::obj);
  c.field("f", &Test1::f);
  c.field("panel", &Test1::panel);
  c.field("circleparts", &Test1::circleparts);
  c.field("str", &Test1::str);
  c.field("c", &Test1::c);
  c.field("str1", &Test1::str1);
  c.field("maxForce", &Test1::maxForce);
  c.field("radius", &Test1::radius);
  c.field("ballvector", &Test1::ballvector);
  c.method("D", &Test1::D);
  c.method("Explode", &Test1::Explode);
}

// The ring break needs both: showFragments works on circleparts, and Explode on the children of
// obj.
void Test1::checkConfiguration(ConfigCheck& check) const {
  check.needSet(obj, "obj");
  check.needAllSet(circleparts, "circleparts");
}

void Test1::onStart() {
  canvas = engine().find("Canvas");
  activelevel = engine().activeSceneIndex();
  GameObject* label = canvas ? canvas->findChild("ScoreTextFinal") : nullptr;
  scoreText = label ? label->get<TextLabel>() : nullptr;
}

void Test1::onTriggerEnter(Collider& other) {
  GameObject& entering = other.gameObject();
  if (!breakfx::isFiredBall(entering)) return;

  check8 = false;
  check4 = true;

  int L = activelevel + 1;
  int n = GreenFlags::combo / L;
  // Whole division by the level number: at level index 2, L is 3, so a combo of 7 gives n = 2 and
  // a bonus of 14. A combo below L gives 0 and is neither cashed nor cleared here.
  if (n >= 1) {
    bonus = n * GreenFlags::combo;
    int p = parseScore(scoreText.get());
    // The score already holds the combo, so it comes off before the bonus goes on: with the
    // figures above, 20 becomes 20 - 7 + 14 = 27. With n = 1 the score stays the same.
    if (scoreText) scoreText->text = std::to_string(p - GreenFlags::combo + bonus);
    ScoreBarFlags::hit = parseScore(scoreText.get());
    if (n >= 2) {
      TextController::CreateFloatigText1(transform());
      TextController::CreateFloatigText2("x" + std::to_string(bonus / L), transform());
    }
    GreenFlags::combo = 0;
    Hits("+" + std::to_string(bonus));
  }

  v = entering.transform.position();
  flag = true;

  if (check7) {
    if (AdsScrFlags::ballcheck) {
      // A shielded ball that broke nothing breaks the ring instead and flies
      // on.
      check8 = true;
      GreenFlags::check6 = true;
      check7 = false;
      GreenFlags::check3 = 0;
      check4 = false;
      breakfx::showFragments(circleparts);
      GreenFlags::count = GreenFlags::count + 1;
      breakfx::feedback(engine(), s);
      Explode();
      // The triggers keep catching balls: the model must come back into sight.
      if (auto* regrow = gameObject().get<RingRegrow>()) regrow->Regrow(*this);
      flag = false;
      AdsScrFlags::ballcheck = false;
      AdsScrFlags::m = true;
      ScoreBarFlags::hit = ScoreBarFlags::hit + GreenFlags::x;
      ScoreBarFlags::hit1 = ScoreBarFlags::hit1 + 1;
      if (scoreText) scoreText->text = std::to_string(ScoreBarFlags::hit);
      GreenFlags::combo = GreenFlags::combo + GreenFlags::x;
      if (c == 1) breakfx::openLayer(engine(), str);
    } else {
      // Copied before the original is destroyed below; D moves this copy.
      ball = engine().instantiate(entering, v, transform().rotation());
    }
  }

  if (!flag) return;
  checkball = true;
  engine().destroy(&entering);
  if (GreenFlags::check6) CannonScriptFlags::check5 = true;
  if (ball && !GreenFlags::check6) GreenFlags::check3 = 1;
}

void Test1::update() {
  // D runs before the test on an1, so the step that passes 1 is still placed on the arc.
  if (GreenFlags::check3 == 1) D();
  if (an1 > 1) {
    checkball = false;
    an1 = 0;
    GreenFlags::check3 = 0;
  }
}

void Test1::D() {
  if (!checkball) return;
  checkball1 = true;
  float t = an + engine().deltaTime();
  an1 = t;
  an = std::fmod(t, 10.0f);
  // For a ball caught at height 1, the middle of the arc (an = 0.5) lies at (1 + 3) / 2 + 7 = 9.
  if (ball) ball->transform.setPosition(MathParabola::Parabola(v, ballvector, 7, an));
  engine().setTimeScale(1.5f);
}

void Test1::Hits(const std::string& amount) {
  TextController::CreateFloatigText(amount, transform());
}

void Test1::Explode() {
  breakfx::explodeChildren(engine(), obj, maxForce, radius);
}

}  // namespace salvo
