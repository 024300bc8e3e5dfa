// A target piece: a ball that enters its trigger breaks it, scores the level number, adds to
// the shot's combo and may open the next layer of pieces.
#pragma once

#include <string>
#include <vector>

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class Sound;
class TextLabel;
class Collider;

class Green : public Component, public GreenFlags {
  SALVO_COMPONENT(Green)
 public:
  ObjectRef obj;  // its direct children fly or vanish at the break
  Ref<Sound> s;
  Ref<TextLabel> scoreText;
  ObjectRef canvas;
  float maxForce = 0;
  float radius = 0;
  std::string str;  // tag of the layer this piece opens when c is 1
  ObjectRef f;
  int c = 0;
  std::string str1;
  std::vector<ObjectRef> circleparts;
  int activelevel = 0;

  void Explode();

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void onTriggerEnter(Collider& other) override;
};

// Shared by the pieces and the catch ring.
namespace breakfx {
// A fired ball: tagged "ball" and not the catch ring's thrown-back copy.
bool isFiredBall(const GameObject& o);
// Shows the fragments and gives each a kinematic rigid body.
void showFragments(const std::vector<ObjectRef>& parts);
// Children of `obj` with a rigid body are blown from (0, 5, 0); the rest vanish now; all are
// gone one second later.
void explodeChildren(Engine& engine, const ObjectRef& obj, float maxForce, float radius);
// The break's vibration and sound, as the settings allow.
void feedback(Engine& engine, const Ref<Sound>& sound);
// Switches on the mesh collider of every object tagged `tag`.
void openLayer(Engine& engine, const std::string& tag);
}  // namespace breakfx

}  // namespace salvo
