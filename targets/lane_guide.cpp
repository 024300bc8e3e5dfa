#include "targets/lane_guide.h"

#include <cmath>

#include "cannon/cannon_script.h"
#include "flow/cube_script.h"
#include "flow/shared_flags.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "targets/armed_look.h"
#include "targets/ball_trail.h"
#include "targets/green.h"

namespace salvo {

SALVO_CLASS(LaneGuide, Component) {
  c.field("mark", &LaneGuide::mark);
  c.field("sight", &LaneGuide::sight);
  c.field("laneY", &LaneGuide::laneY);
  c.field("noteSeconds", &LaneGuide::noteSeconds);
  c.field("noteRise", &LaneGuide::noteRise);
  c.field("missText", &LaneGuide::missText);
  c.field("earlyText", &LaneGuide::earlyText);
  c.field("missReason", &LaneGuide::missReason);
  c.field("earlyReason", &LaneGuide::earlyReason);
  c.field("missColour", &LaneGuide::missColour);
  c.field("earlyColour", &LaneGuide::earlyColour);
}

namespace lane {
bool ballLine(const GameObject& cannon, Vec3& origin, Vec3& dir) {
  // The spawn points and directions the cannon's designs fire from (CannonScript).
  const std::string& me = cannon.name;
  origin = cannon.transform.position();
  if (me == "cannon3(Clone)") origin.z = -30;
  if (me == "cannon5(Clone)") origin.y = 2.3f;
  const bool back = me == "cannon4(Clone)" || me == "cannon5(Clone)";
  dir = cannon.transform.transformDirection({0, 0, back ? -1.0f : 1.0f});
  float len = dir.length();
  if (len < 1e-6f) return false;
  dir = dir * (1 / len);
  return true;
}
}  // namespace lane

namespace {
constexpr float kPassMargin = 1.6f;  // metres past the crossing: the trigger's depth and the ball's
Color withAlpha(Color c, float a) {
  return {c.r, c.g, c.b, c.a * a};
}
void renderersOf(GameObject& o, std::vector<MeshRenderer*>& out) {
  if (auto* r = o.get<MeshRenderer>()) out.push_back(r);
  for (GameObject* ch : o.children()) renderersOf(*ch, out);
}
}  // namespace

void LaneGuide::checkConfiguration(ConfigCheck& check) const {
  check.needSet(mark, "mark");
  for (const char* path : {"Canvas/LaneNote", "Canvas/Panel/Reason", "Canvas/HoldHint"})
    check.needPath(path);
  if (noteSeconds <= 0) check.warn("\"noteSeconds\" must be above 0");
}

void LaneGuide::onStart() {
  Engine& e = engine();
  if (GameObject* targets = e.find("Targets")) {
    std::vector<GameObject*> todo{targets};
    while (!todo.empty()) {
      GameObject* o = todo.back();
      todo.pop_back();
      if (auto* g = o->get<Green>()) pieces_.push_back(g);
      if (auto* l = o->get<ArmedLook>()) looks_.push_back(l);
      for (auto it = o->children().rbegin(); it != o->children().rend(); ++it) todo.push_back(*it);
    }
  }
  if (GameObject* c = e.find("FinishCube")) cube_ = c->get<CubeScript>();
  auto labelAt = [&](const char* path) -> TextLabel* {
    GameObject* o = e.scene().findPath(path);
    return o ? o->get<TextLabel>() : nullptr;
  };
  note = labelAt("Canvas/LaneNote");
  reasonLabel = labelAt("Canvas/Panel/Reason");
  holdHint = e.scene().findPath("Canvas/HoldHint");
  if (mark) {
    std::vector<MeshRenderer*> found;
    renderersOf(*mark, found);
    for (MeshRenderer* r : found) {
      markRenderers_.push_back(r);
      markColours_.push_back(r->color);
    }
    mark->setActive(false);
  }
  if (note) note->gameObject().setActive(false);
  if (holdHint) holdHint->setActive(false);
  if (reasonLabel) reasonLabel->text = "";
}

GameObject* LaneGuide::litPiece() const {
  for (const auto& l : looks_)
    if (l && l->gameObject().activeInHierarchy() && l->state() == ArmedLook::State::kArmed)
      return &l->gameObject();
  return nullptr;
}

bool LaneGuide::crossing(Vec3& out) const {
  GameObject* piece = litPiece();
  GameObject* cannon = engine().findWithTag("cannon");
  Vec3 o, d;
  if (!piece || !cannon || !lane::ballLine(*cannon, o, d)) return false;
  // The piece turns about its own y axis: its path lies in that plane, and the ball's line
  // meets the plane where the two cross.
  Vec3 hub = piece->transform.position();
  Vec3 n = piece->transform.transformDirection({0, 1, 0});
  float across = d.dot(n);
  float t;
  if (std::fabs(across) > 0.2f * n.length()) {
    t = (hub - o).dot(n) / across;
  } else {
    const ArmedLook* look = piece->get<ArmedLook>();
    Vec3 at = look && look->trigger ? look->trigger->gameObject().transform.position() : hub;
    t = (at - o).dot(d);
  }
  if (t <= 0) return false;
  out = o + d * t;
  return true;
}

bool LaneGuide::piecesLeft() const {
  for (const auto& g : pieces_) {
    if (!g || !g->gameObject().activeInHierarchy()) continue;
    // The break takes the trigger with the piece's other plain children.
    GameObject* t = g->gameObject().findChild("Trigger");
    if (t && t->activeInHierarchy()) return true;
  }
  return false;
}

bool LaneGuide::noteShown() const {
  return note && note->gameObject().activeSelf();
}

void LaneGuide::update() {
  t_ += engine().deltaTime();
  watchBall();
  placeMark();
  placeNote();
  placeHoldHint();
}

void LaneGuide::watchBall() {
  GameObject* cannon = engine().findWithTag("cannon");
  const CannonScript* gun = cannon ? cannon->get<CannonScript>() : nullptr;
  GameObject* ball = gun ? gun->newCannonball1.get() : nullptr;
  if (ball != ball_.get()) {
    if (ball) {
      // A new shot: what is known about the last one is for the panel only.
      ballVoided_ = false;
      missedBy_ = nullptr;
      throwSeen_ = false;
    }
    if (ball || !ball_.empty()) ball_ = ball;
  }
  if (ball && breakfx::isFiredBall(*ball)) {
    const BallTrail* trail = ball->get<BallTrail>();
    const bool voided = trail && trail->voided();
    // Once no piece is left a press costs nothing: the ball goes on into the finish cube.
    if (voided && !ballVoided_ && piecesLeft())
      showNote(earlyText, ball->transform.position(), earlyColour);
    ballVoided_ = voided;

    GameObject* lit = litPiece();
    Vec3 x, o, d;
    if (lit && lit != missedBy_.get() && Test1Flags::check7 && crossing(x) &&
        lane::ballLine(*cannon, o, d) &&
        (ball->transform.position() - o).dot(d) > (x - o).dot(d) + kPassMargin) {
      missedBy_ = lit;
      showNote(missText, x, missColour);
      flash_ = noteSeconds;
    }
  }
  // The ring throws the ball back: that attempt is lost, and this is why.
  if (GreenFlags::check3 == 1 && !throwSeen_) {
    throwSeen_ = true;
    reason_ = ballVoided_ ? Miss::kTooEarly : Miss::kMissed;
    if (reasonLabel) reasonLabel->text = reason_ == Miss::kTooEarly ? earlyReason : missReason;
  }
}

void LaneGuide::showNote(const std::string& text, const Vec3& at, const Color& colour) {
  if (!note) return;
  note->text = text;
  noteAt_ = at;
  noteColour_ = colour;
  noteLeft_ = noteSeconds;
}

void LaneGuide::placeNote() {
  if (!note) return;
  GameObject& o = note->gameObject();
  noteLeft_ = std::max(0.0f, noteLeft_ - engine().deltaTime());
  Vec2 screen = engine().screenSize();
  GameObject* camObj = engine().find("Main Camera");
  const Camera* cam = camObj ? camObj->get<Camera>() : nullptr;
  GameObject* canvasObj = engine().find("Canvas");
  const Canvas* canvas = canvasObj ? canvasObj->get<Canvas>() : nullptr;
  Vec2 px;
  bool on = noteLeft_ > 0 && cam && cam->isActiveAndEnabled() && canvas && screen.x > 0 &&
            screen.y > 0 && cam->worldToScreen(noteAt_, screen, px);
  if (o.activeSelf() != on) o.setActive(on);
  if (!on) return;
  const float age = 1 - noteLeft_ / (noteSeconds > 0 ? noteSeconds : 1);
  const float k = canvas->scaleFactor();
  if (auto* rt = o.get<RectTransform>()) {
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->position = {px.x / k, (screen.y - px.y) / k + 60 + noteRise * age};
  }
  // Full for the first half of its life, then fading out.
  note->color = withAlpha(noteColour_, age < 0.5f ? 1 : 1 - (age - 0.5f) * 2);
  const float pop = 1 + 0.25f * std::max(0.0f, 1 - age * 6);
  o.transform.localScale = {pop, pop, 1};
}

void LaneGuide::placeMark() {
  if (!mark) return;
  Vec3 x;
  GameObject* cannon = engine().findWithTag("cannon");
  const bool on = cannon && crossing(x);
  if (mark->activeSelf() != on) mark->setActive(on);
  if (!on) return;
  mark->transform.setPosition({x.x, laneY, x.z});
  if (sight) sight->transform.setPosition(x);
  // The lit piece's own colour, so the mark reads as that piece's; red for a moment after a
  // miss.
  Color c{1, 1, 1, 1};
  if (GameObject* lit = litPiece())
    if (const ArmedLook* look = lit->get<ArmedLook>()) c = look->ownColour();
  flash_ = std::max(0.0f, flash_ - engine().deltaTime());
  if (flash_ > 0) c = missColour;
  const float wave = 0.5f - 0.5f * std::cos(t_ / 0.8f * 2 * kPi);
  for (size_t i = 0; i < markRenderers_.size(); ++i) {
    if (!markRenderers_[i]) continue;
    // The template's alpha stays; the colour is the piece's, breathing with its glow.
    markRenderers_[i]->color = {c.r, c.g, c.b, markColours_[i].a * (0.75f + 0.25f * wave)};
  }
}

void LaneGuide::placeHoldHint() {
  if (!holdHint) return;
  GameObject* cannon = engine().findWithTag("cannon");
  const bool on = cube_ && cube_->k < 8 && cannon && !pieces_.empty() && !piecesLeft() &&
                  !engine().input().fire1;
  if (holdHint->activeSelf() != on) holdHint->setActive(on);
}

}  // namespace salvo
