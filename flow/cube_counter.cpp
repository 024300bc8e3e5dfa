#include "flow/cube_counter.h"

#include <algorithm>
#include <string>

#include "flow/cube_script.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(CubeCounter, Component) {
  c.field("cube", &CubeCounter::cube);
  c.field("camera", &CubeCounter::camera);
  c.field("hideWhile", &CubeCounter::hideWhile);
  c.field("lift", &CubeCounter::lift);
  c.field("balls", &CubeCounter::balls);
  c.field("topClear", &CubeCounter::topClear);
  c.field("edge", &CubeCounter::edge);
}

namespace {

constexpr float kBumpSeconds = 0.25f;

const GameObject* canvasRootOf(const GameObject& obj) {
  const GameObject* root = nullptr;
  for (const GameObject* o = &obj; o; o = o->parent())
    if (o->get<Canvas>()) root = o;
  return root;
}

}  // namespace

std::string CubeCounter::text(int arrived, int balls) {
  return std::to_string(std::clamp(arrived, 0, balls)) + "/" + std::to_string(balls);
}

void CubeCounter::checkConfiguration(ConfigCheck& check) const {
  if (!cube) check.needNamed("FinishCube");
  if (!camera) check.needNamed("Main Camera");
  check.needOwn<RectTransform>();
  GameObject* p = pill();
  if (!p)
    check.warn("no child \"Pill\"");
  else if (!p->getInChildren<TextLabel>())
    check.warn("\"Pill\" carries no text label");
  if (balls < 1) check.warn("\"balls\" is below 1");
}

GameObject* CubeCounter::pill() const {
  return gameObject().findChild("Pill");
}

void CubeCounter::onStart() {
  Engine& e = engine();
  if (!cube)
    if (GameObject* o = e.find("FinishCube")) cube = o->get<CubeScript>();
  if (!camera)
    if (GameObject* o = e.find("Main Camera")) camera = o->get<Camera>();
  update();
}

void CubeCounter::update() {
  GameObject* p = pill();
  auto* rt = gameObject().get<RectTransform>();
  const GameObject* root = canvasRootOf(gameObject());
  if (!p || !rt || !root) return;
  Vec2 at;
  bool covered = std::any_of(hideWhile.begin(), hideWhile.end(),
                             [](const ObjectRef& o) { return o && o->activeInHierarchy(); });
  bool seen = cube && camera && camera->isActiveAndEnabled() && !covered &&
              camera->worldToScreen(cube->transform().position() + lift, engine().screenSize(), at);
  if (p->activeSelf() != seen) p->setActive(seen);
  if (!seen) return;

  int k = cube->k;
  if (k != shownCount_) {
    if (auto* label = p->getInChildren<TextLabel>()) label->text = text(k, balls);
    if (shownCount_ >= 0) bump_ = kBumpSeconds;  // not for the first count shown
    shownCount_ = k;
  }
  bump_ = std::max(0.0f, bump_ - Engine::kTick);
  float b = bump_ / kBumpSeconds;
  float s = 1 + 0.35f * b * b;
  p->transform.localScale = {s, s, 1};

  // Screen pixels (y down) to the canvas's reference pixels (y up, origin bottom left), with
  // the counter's foot on the point and its whole rect inside the free part of the canvas.
  const auto* canvas = root->get<Canvas>();
  float kpx = canvas->scaleFactor();
  Vec2 screen = engine().screenSize();
  float w = screen.x / kpx, h = screen.y / kpx;
  Vec2 size = rt->size;
  float x = at.x / kpx, y = (screen.y - at.y) / kpx;
  x = std::clamp(x, edge + size.x * rt->pivot.x,
                 std::max(edge, w - edge - size.x * (1 - rt->pivot.x)));
  y = std::clamp(y, edge + size.y * rt->pivot.y,
                 std::max(edge, h - topClear - size.y * (1 - rt->pivot.y)));
  rt->anchorMin = rt->anchorMax = {0, 0};
  rt->position = {x, y};
}

}  // namespace salvo
