#include "targets/return1.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "targets/green.h"

namespace salvo {

SALVO_CLASS(Return1, Component) {
  c.field("Children", &Return1::Children);
}

void Return1::onStart() {
  k = 0;
  if (!ButtonShieldFlags::n) return;
  Children.clear();
  const int c = GreenFlags::count;
  if (c > 0) {
    for (GameObject* child : gameObject().children()) {
      k = k + 1;
      if (k <= c + 1) Children.push_back(child);
    }
    const bool hasNext = static_cast<int>(Children.size()) > c;
    // The pieces already broken disappear. When the attempt broke as many as there are (ring
    // breaks count too), every piece goes and the next one is the finish.
    size_t hide = hasNext ? Children.size() - 1 : Children.size();
    for (size_t i = 0; i < hide; ++i) Children[i]->setActive(false);
    for (const ObjectRef& o : Children) log::line(o->name + "AAAAAA");
    if (hasNext) {
      for (GameObject* part : Children[static_cast<size_t>(c)]->children())
        if (auto* mc = part->get<MeshCollider>()) mc->setEnabled(true);
    } else if (!Children.empty()) {
      armAfterLastPiece(Children.back().get());
    }
    ButtonShieldFlags::n = false;
  }
  log::line(std::to_string(Children.size()) + "BBBBBB");
}

// What the last piece's break would have switched on (the finish cube's trigger), so the
// continued attempt can still be completed.
void Return1::armAfterLastPiece(GameObject* last) {
  Green* g = last->get<Green>();
  if (g && g->c == 1) breakfx::openLayer(engine(), g->str);
}

}  // namespace salvo
