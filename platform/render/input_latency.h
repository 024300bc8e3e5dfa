// Input-to-screen latency: from a press's event to the first presented frame that shows what
// the press made (a ball), reported as median and 95th percentile. The window and the page
// feed it the same way: press() from the event, drawn() after a frame was drawn, presented()
// once that frame is on screen.
#pragma once

#include <string>
#include <vector>

namespace salvo {

class Engine;
class GameObject;

// What a press makes in this game.
inline constexpr const char* kShotObject = "CannonBall(Clone)";

class InputLatency {
 public:
  // `objectName`: what a press makes (the game's "CannonBall(Clone)").
  explicit InputLatency(std::string objectName) : name_(std::move(objectName)) {}

  // A press happened at `at` (seconds on the driver's clock).
  void press(double at);
  // A frame was drawn at `at`: a new object in it belongs to the latest press before it
  // (presses that made nothing, on a button or while the cannon is not armed, expire).
  void drawn(Engine& engine, double at);
  // The last drawn frame reached the screen at `at`.
  void presented(double at);

  struct Figures {
    long count = 0;
    double median = 0, p95 = 0;  // milliseconds
  };
  Figures figures() const;

 private:
  std::string name_;
  std::vector<double> presses_;
  std::vector<const GameObject*> seen_;
  std::vector<double> drawnPresses_;  // matched in the last drawn frame, awaiting its present
  std::vector<double> samples_;       // milliseconds
};

}  // namespace salvo
