// "3/8" by the finish cube: how many of the eight balls the level needs are in. It reads the
// finish cube's own count, so it can never disagree with it, and stands at the nearest free
// spot beside the cube where the camera shows it (at its height if it can): on screen, off the
// cube, clear of the header, and never straight below the cube, where the lane comes towards
// the cannon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/reflect.h"

namespace salvo {

class Camera;
class Canvas;
class CubeScript;
class MeshRenderer;
class RectTransform;
class TextLabel;

class CubeCounter : public Component {
  SALVO_COMPONENT(CubeCounter)
 public:
  Ref<CubeScript> cube;  // "FinishCube", found on start when not set
  Ref<Camera> camera;    // "Main Camera", found on start when not set; off hides the counter
  // The counter hides while any of these shows (the start screen, the level-complete card).
  std::vector<ObjectRef> hideWhile;
  std::vector<ObjectRef> keepClear;  // HUD parts the counter never covers (the header)
  // Scene paths ("CatchRing", "Targets") of what the player aims at, which the counter never
  // covers however they turn: each, or each child of one that draws nothing itself, is kept
  // clear as all it can sweep turning about its own up axis.
  std::vector<std::string> avoid;
  float cubeClear = 1.8f;  // world half-size around the cube's centre the counter keeps off
  int balls = 8;           // arrivals that complete a level
  float gap = 24;          // reference pixels kept free around it, and at the canvas's edges

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;

  // The text for `arrived` balls: "3/8"; more than `balls` reads as full.
  static std::string text(int arrived, int balls);

 private:
  // One piece kept clear: the drum it sweeps about its up axis, measured from its meshes, and
  // what that measure was taken from, so it is taken again only when one of them changes. A
  // turn about the axis or a move changes nothing in the drum, only where it stands.
  struct Piece {
    // A node's local position and rotation, its scale.
    static constexpr int kPlace = 1, kScale = 2, kAll = kPlace | kScale;
    struct Node {
      ObjectRef obj;
      ObjectId parent;
      size_t components = 0, children = 0;
      bool body = false;    // a flying fragment: not the piece, nothing below it counts
      bool active = false;  // nothing below an inactive one counts either
      int compare = 0;      // which of `local` must match (kPlace, kScale)
      float local[10] = {};
      size_t firstShape = 0, shapes = 0;  // its renderers in `shapes`
    };
    std::vector<Node> nodes;
    uint64_t checkedAt = 0;  // the activity stamp when all of `nodes` last held
    std::vector<std::pair<Ref<MeshRenderer>, bool>> shapes;  // with enabled() as measured
    Vec3 parentScale;                                        // the drum is in world units
    bool empty = true;                                       // no mesh: nothing to keep clear
    float radius = 0, t0 = 0, t1 = 0;                        // around / along the axis
    bool boxed = false;  // `box` holds the drum projected from `centre` and `axis`
    Vec3 centre, axis;
    float box[4] = {};
  };
  bool stillMeasures(Piece& piece) const;

  // A header part's screen rectangle, kept while what the canvas lays it out from stays as it
  // was: the objects from it up to the top, their rects and scales, and the screen.
  struct Clear {
    struct Link {
      Ref<const GameObject> obj;
      size_t components = 0;  // components only come: the two below stay what they were
      Ref<RectTransform> rect;
      Ref<Canvas> canvas;
      float v[15] = {};  // its rect's fields, its scale, a canvas's reference size
    };
    ObjectRef obj;
    std::vector<Link> chain;
    Vec2 screen;
    float rect[4] = {};  // x, y, w, h: screen pixels, y down
  };
  static void layoutInputs(const Clear::Link& link, float v[15]);
  std::vector<Clear> clears_;  // by the index in `keepClear`
  static void measure(GameObject& o, Piece& piece);

  // What the frame looks up by name or type, found again whenever objects come, go or move
  // in the hierarchy.
  void lookUp();
  uint64_t lookedUp_ = 0;
  ObjectRef pill_, root_;
  Ref<RectTransform> rect_;
  Ref<Canvas> canvas_;
  std::vector<ObjectRef> avoided_;
  std::vector<Piece> pieces_;  // by the ids of `avoided_`

  int shownCount_ = -1;
  float bump_ = 0;  // seconds left of the bump a new arrival gives
  // The view the boxes below were projected in.
  Mat4 vp_;
  Vec2 vpScreen_;
  float vpScale_ = 0;
  Vec3 cubeAt_;
  bool cubeBoxed_ = false;
  float cubeBox_[4] = {};
  // The layout's inputs being compared, and those of the spot in `spot_` (the cube's and the
  // header's boxes in them); the search for a free spot runs only when they change.
  std::vector<float> layoutKey_[2];
  Vec2 spot_;
  static Vec2 freeSpot(const std::vector<float>& in);
};

}  // namespace salvo
