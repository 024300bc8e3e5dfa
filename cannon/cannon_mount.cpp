#include "cannon/cannon_mount.h"

#include "platform/core/engine.h"

namespace salvo {

SALVO_CLASS(CannonMount, Component) {
  c.field("design", &CannonMount::design);
}

void CannonMount::onStart() {
  // At the template's own placement, so the cannon stands where its design puts it.
  if (const Prefab* p = engine().loadPrefab(design)) cannon = engine().instantiate(*p);
}

}  // namespace salvo
