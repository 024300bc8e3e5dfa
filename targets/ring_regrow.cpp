#include "targets/ring_regrow.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "targets/test1.h"

namespace salvo {

SALVO_CLASS(RingRegrow, Component) {
  c.field("model", &RingRegrow::model);
  c.field("delay", &RingRegrow::delay);
  c.field("growTime", &RingRegrow::growTime);
}

void RingRegrow::onStart() {
  if (!model) return;
  spare_ = engine().instantiate(*model, model->transform.position(), model->transform.rotation());
  if (!spare_) return;
  spare_->setActive(false);
  spare_->setParent(&gameObject(), true);
  // The old fragments are gone a second after a break: keep their names now.
  if (auto* ring = gameObject().get<Test1>())
    for (const ObjectRef& p : ring->circleparts)
      if (p && p->parent() == model.get()) partNames_.push_back(p->name);
}

void RingRegrow::Regrow(Test1& ring) {
  if (!spare_) return;
  Test1* target = &ring;
  ObjectRef ringObj = &ring.gameObject();
  engine().after(*this, delay, [this, target, ringObj] {
    if (ringObj) grow(*target);
  });
}

void RingRegrow::grow(Test1& ring) {
  GameObject* fresh =
      engine().instantiate(*spare_, spare_->transform.position(), spare_->transform.rotation());
  if (!fresh) return;
  fresh->name = model ? model->name : "Model";
  fresh->setParent(&gameObject(), true);
  fresh->setActive(true);
  // The break's fragments of the copy, by the names the ring's own had.
  std::vector<ObjectRef> parts;
  for (const std::string& name : partNames_)
    if (GameObject* again = fresh->findChild(name)) parts.push_back(again);
  ring.circleparts = parts;
  ring.obj = fresh;
  model = fresh;
  growing_ = fresh;
  grown_ = 0;
  fresh->transform.localScale = {0, 0, 0};
}

void RingRegrow::update() {
  if (!growing_) return;
  grown_ += engine().deltaTime();
  float u = std::clamp(growTime > 0 ? grown_ / growTime : 1.0f, 0.0f, 1.0f);
  // Eases out with a small overshoot, like something springing back.
  float c = 1.7f, v = u - 1;
  float s = 1 + (c + 1) * v * v * v + c * v * v;
  growing_->transform.localScale = {s, s, s};
  if (u >= 1) {
    growing_->transform.localScale = {1, 1, 1};
    growing_ = nullptr;
  }
}

}  // namespace salvo
