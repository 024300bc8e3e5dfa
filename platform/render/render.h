// What the game sees of rendering: renderers with a material colour, cameras, animators and
// particle systems. They hold state and advance in game time; the GL renderer (app/ wires
// it) only reads them, so every scene runs the same with or without a window.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/reflect.h"

namespace salvo {

// Draws a primitive mesh ("box", "sphere", "cylinder", "torus", "plane", "wedge", "ring")
// with one material colour. Negative scales draw mirrored.
class MeshRenderer : public Component {
  SALVO_COMPONENT(MeshRenderer)
 public:
  std::string mesh = "box";
  Color color{0.8f, 0.8f, 0.8f, 1};  // material colour
  // Extra shape parameters: torus/ring inner radius ratio, segment arc in degrees.
  float inner = 0.6f;
  float arc = 360;
  bool castShadows = true;
  bool unlit = false;
  // 0 to 1: how much of the colour the surface gives off by itself, on top of its lighting
  // (a lit piece's glow).
  float emission = 0;
  // material.color = c
  void setColor(const Color& c) { color = c; }
  static bool knownMesh(const std::string& name);
  void onLoad() override;  // names an unknown mesh in the log (it draws as a box)
};

class Camera : public Component {
  SALVO_COMPONENT(Camera)
 public:
  float fov = 60;  // vertical, degrees
  // When > 0: on a screen narrower than this aspect (width / height) the vertical field of view
  // widens so the view keeps the width it has at this aspect (a taller phone sees more above
  // and below, never less at the sides).
  float widthAspect = 0;
  float nearClip = 0.1f;
  float farClip = 500;
  Color background{0.53f, 0.75f, 0.95f, 1};  // sky colour at the horizon
  Color skyTop{0.25f, 0.5f, 0.9f, 1};
  float fogStart = 60;
  float fogEnd = 200;
  int depth = 0;  // enabled cameras draw in depth order, the last one on top
  // Short shake after a vibration, seconds of real time left.
  float shake = 0;

  // The vertical field of view drawn at this aspect, degrees (1 to 179).
  float verticalFov(float aspect) const;

  // World to clip space for a framebuffer aspect (width / height), the shake's offset added
  // to the eye.
  Mat4 viewProjection(float aspect, const Vec3& shakeOffset = {}) const;
  // Where a world point lands on a screen of `screen` pixels (y down); false when it lies
  // behind the camera.
  bool worldToScreen(const Vec3& p, Vec2 screen, Vec2& out) const;
  // The same for a view-projection already made for this screen, when many points share it.
  static bool project(const Mat4& viewProj, const Vec3& p, Vec2 screen, Vec2& out);
};

// A keyframed clip: tracks over the object's own transform or a named child's, its material
// or UI colour, and events that call an operation by name.
struct AnimKey {
  float time = 0;
  std::vector<float> value;  // 3 values for position/scale/rotation, 4 for colour, 1 for alpha
};
struct AnimTrack {
  std::string target;    // child path from the animated object ("" = itself)
  std::string property;  // "position", "scale", "rotation", "color", "alpha"
  std::vector<AnimKey> keys;
};
struct AnimEvent {
  float time = 0;
  std::string method;     // operation name
  std::string component;  // class carrying it; empty = the first component that has it
};
struct AnimClip {
  std::string name;
  float length = 1;
  bool loop = false;
  std::vector<AnimTrack> tracks;
  std::vector<AnimEvent> events;
};

// Plays its first clip (layer 0) while enabled and active; restarts it on each enable.
// Keys are linear; a non-looping clip holds its last frame. "position" on an object with a
// RectTransform moves the rect (x, y), otherwise the local position. "color" and "alpha" go to
// the target's MeshRenderer and UI graphics. An event fires once when the clip time reaches
// it (one at 0 on the first step after the clip starts).
class Animator : public Component {
  SALVO_COMPONENT(Animator)
 public:
  std::vector<AnimClip> clips;
  float speed = 1;

  // The clips playing on layer 0 (empty when disabled or clipless).
  std::vector<const AnimClip*> currentClips() const;
  float clipTime() const { return t_; }
  void play(const std::string& clip);

  void onLoad() override;  // names each track whose target is missing in the log
  void onEnable() override;
  void update() override;

 private:
  int current_ = 0;
  float t_ = 0;
  bool firstFrame_ = true;
  unsigned restarts_ = 0;  // tells an event loop that an event restarted the clip
  void apply(float t);
  void restart(int clip);
  bool fire(const AnimEvent& e);
};

// Particles live and move in game time, in world space from the object's position at their
// birth; `burst` spawns at play, `rate` per second while emitting (for `duration` seconds).
// stop() ends emission; living particles finish their life.
class ParticleSystem : public Component {
  SALVO_COMPONENT(ParticleSystem)
 public:
  ParticleSystem() = default;
  // A copy takes the settings, not the particles in flight.
  ParticleSystem(const ParticleSystem& o);
  bool playOnAwake = false;
  int burst = 60;
  float rate = 0;
  float lifetime = 1.5f;
  float speed = 8;
  float size = 0.25f;
  float gravity = 4;
  float duration = 1;  // emission time for a stream
  std::vector<Color> colors{{1, 0.85f, 0.2f, 1}, {1, 0.3f, 0.4f, 1}, {0.3f, 0.8f, 1, 1}};

  struct Particle {
    Vec3 pos, vel;
    float age = 0, life = 1, size = 0.2f;
    Color color;
  };
  void play();
  void stop();
  // Emitting, or particles still alive.
  bool isPlaying() const { return playing_ || !particles_.empty(); }
  bool isEmitting() const { return playing_; }
  const std::vector<Particle>& particles() const { return particles_; }

  void onLoad() override;
  void update() override;

 private:
  bool playing_ = false;
  float emitT_ = 0, emitAcc_ = 0;
  unsigned seed_ = 12345;
  std::vector<Particle> particles_;
  void spawn(int n);
  float random01();
};

}  // namespace salvo
