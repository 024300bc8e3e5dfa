// How a target piece tells the player whether the next ball can break it: the armed piece
// (its trigger is on) glows with a slow pulse, the pieces still waiting for their turn fade to
// pale, see-through ghosts (their blocks and the arms and hubs that carry them), so a far
// stage that overlaps a near one on screen never competes with it, and a broken piece is left
// to its break. It watches the trigger itself, so whatever
// switches a trigger on (the previous piece's break, a revive's restore) lights its piece.
// Presentation only: it changes colours and one halo, nothing a ball or a rule reads.
#pragma once

#include <vector>

#include "platform/core/math.h"
#include "platform/core/reflect.h"

namespace salvo {

class Collider;
class MeshRenderer;

class ArmedLook : public Component {
  SALVO_COMPONENT(ArmedLook)
 public:
  Ref<Collider> trigger;                 // the piece's trigger volume: enabled = armed
  std::vector<Ref<MeshRenderer>> looks;  // the surfaces that glow or dim
  ObjectRef glow;                        // optional halo, shown only while armed
  float dim = 0.8f;                      // waiting: share of grey mixed into the colour
  float fade = 0.4f;                     // waiting: what is left of the alpha
  float period = 0.8f;                   // seconds of one pulse
  float glowMin = 0.3f, glowMax = 0.9f;  // emission of the looks over a pulse

  enum class State { kWaiting, kArmed, kBroken };
  State state() const;
  // The first look's own colour, the one it shows while armed.
  Color ownColour() const;

  // The halo grows by this share of its own scale at the top of a pulse.
  static constexpr float kSwell = 0.12f;
  // Its scale at the top of a pulse: all the room it ever takes.
  Vec3 glowFullScale() const;

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;

 private:
  void show(State s);
  std::vector<Color> base_;  // the looks' own colours
  // The piece's other visible parts (arms, hubs, studs) with their own colours: they fade with
  // it while it waits.
  std::vector<std::pair<Ref<MeshRenderer>, Color>> rest_;
  Vec3 glowScale_;
  Color glowColor_;
  float t_ = 0;
};

}  // namespace salvo
