/*
 * Switches the "Veil" child with the engine's pause state; onStart applies the state already in
 * force.
 */
#include "flow/pause_overlay.h"

#include "platform/core/engine.h"

namespace salvo {

SALVO_CLASS(PauseOverlay, Component) {}

void PauseOverlay::onStart() {
  onPauseChange(engine().paused());
}

void PauseOverlay::onPauseChange(bool paused) {
  if (GameObject* veil = gameObject().findChild("Veil")) veil->setActive(paused);
}

}  // namespace salvo
