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
  // The last drawn frame reached the screen at `at` (as far as the driver can tell: a page
  // knows only that the browser took it).
  void presented(double at);
  // The browser's own word (a page's Event Timing): the first frame after the handlers of the
  // event stamped `at` was on screen `seconds` after that stamp. It counts for a press whose
  // ball was in that frame, the first drawn after the press reached the game.
  void shownByBrowser(double at, double seconds);

  struct Figures {
    long count = 0;
    double median = 0, p95 = 0;  // milliseconds
  };
  enum class From {
    kStamp,    // the event's time stamp to the presented frame
    kReceipt,  // the moment the game had the press to the presented frame
    kBrowser,  // the time stamp to the screen, by the browser (shownByBrowser)
  };
  Figures figures(From from = From::kStamp) const;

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
  std::vector<double> byBrowser_;    // milliseconds, shownByBrowser
  // Time stamps of presses whose ball was in the first frame drawn after them, awaiting the
  // browser's word (which comes a frame or more later); the latest few.
  std::vector<double> firstFrame_;
  double lastDrawn_ = -1e300;
};

}  // namespace salvo
