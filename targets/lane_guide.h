// What the lane tells the player while a level plays, read from the state the rules leave:
// - the strike mark: on the lane under the point where the lit piece will cross the ball's
//   line, in the piece's colour;
// - a miss explained on the spot: "MISS!" where the lit piece was passed by a ball whose
//   breaks do not count, "TOO EARLY!" at the ball whose breaks a press in flight has just
//   voided; the game-over panel's reason line says the same in words of its own;
// - "HOLD!" once no piece is left: holding fires the balls still needed one after another.
// Presentation only: nothing a ball or a rule reads is changed.
#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/reflect.h"

namespace salvo {

class ArmedLook;
class CubeScript;
class Green;
class MeshRenderer;
class TextLabel;

class LaneGuide : public Component {
  SALVO_COMPONENT(LaneGuide)
 public:
  ObjectRef mark;   // lies on the lane; its renderers take the lit piece's colour
  ObjectRef sight;  // optional, under the mark: stands at the crossing point itself
  // Found on the canvas when it starts: the text that shows a miss where it happened
  // ("Canvas/LaneNote"), the game-over panel's line under its caption ("Canvas/Panel/Reason")
  // and the hint shown while only balls are left to fire ("Canvas/HoldHint").
  Ref<TextLabel> note;
  Ref<TextLabel> reasonLabel;
  ObjectRef holdHint;
  float laneY = 0.04f;       // height of the lane's top
  float noteSeconds = 1.4f;  // a note's life
  float noteRise = 110;      // reference pixels it rises over its life
  std::string missText = "MISS!";
  std::string earlyText = "TOO EARLY!";
  std::string missReason = "MISSED";
  std::string earlyReason = "TOO EARLY: WAIT FOR YOUR BALL";
  Color missColour{1.0f, 0.42f, 0.6f, 1};
  Color earlyColour{1.0f, 0.82f, 0.3f, 1};

  enum class Miss { kNone, kMissed, kTooEarly };
  // Why the last ball the catch ring threw back broke nothing that counts.
  Miss reason() const { return reason_; }
  // The piece that is lit now (its trigger armed), or null.
  GameObject* litPiece() const;
  // Where the lit piece will cross the ball's line; false without a lit piece or a cannon.
  bool crossing(Vec3& out) const;
  // A piece is still to break.
  bool piecesLeft() const;
  bool noteShown() const;

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;

 private:
  void watchBall();
  void showNote(const std::string& text, const Vec3& at, const Color& colour);
  void placeNote();
  void placeMark();
  void placeHoldHint();

  std::vector<Ref<ArmedLook>> looks_;
  std::vector<Ref<Green>> pieces_;
  Ref<CubeScript> cube_;
  ObjectRef ball_;  // the fired ball being watched
  bool ballVoided_ = false;
  ObjectRef missedBy_;      // the piece the watched ball was last seen to miss
  bool throwSeen_ = false;  // the thrown-back copy of the watched ball is on its way
  Miss reason_ = Miss::kNone;
  std::vector<Ref<MeshRenderer>> markRenderers_;
  std::vector<Color> markColours_;
  float noteLeft_ = 0, flash_ = 0, t_ = 0;
  Vec3 noteAt_;
  Color noteColour_;
};

namespace lane {
// The line a ball from this cannon flies along: its spawn point and unit direction.
bool ballLine(const GameObject& cannon, Vec3& origin, Vec3& dir);
}  // namespace lane

}  // namespace salvo
