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

  // A press happened at `at` (seconds on the driver's clock), by its event's time stamp, and
  // reached the game at `received` (the same when the driver cannot tell them apart). A
  // browser holds events back before it hands them to the page: both figures are kept, the
  // whole and the game's own part.
  void press(double at, double received);
  void press(double at) { press(at, at); }
  // A frame was drawn at `at`: a new object in it belongs to the latest press before it
  // (presses that made nothing, on a button or while the cannon is not armed, expire).
  void drawn(Engine& engine, double at);
  // The last drawn frame reached the screen at `at`.
  void presented(double at);

  struct Figures {
    long count = 0;
    double median = 0, p95 = 0;  // milliseconds
  };
  // From the event's time stamp, or with `fromReceipt` from the moment it reached the game.
  Figures figures(bool fromReceipt = false) const;

 private:
  std::string name_;
  struct Press {
    double at, received;
  };
  std::vector<Press> presses_;
  std::vector<const GameObject*> seen_;
  std::vector<Press> drawnPresses_;  // matched in the last drawn frame, awaiting its present
  std::vector<double> samples_;      // milliseconds from the time stamp
  std::vector<double> fromReceipt_;  // milliseconds from the receipt
};

}  // namespace salvo
