// The window's rewarded-video clip: what it raises as it plays, closes early or is clicked,
// when its close button answers, and the handler sets it delivers to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ads/window_ads.h"
#include "platform/core/callback_queue.h"

namespace salvo {
namespace {

// Plays the window's rewarded clip in simulated time and checks which events reach the handlers,
// in what order, and when the controls respond. Clip records each event by name in got; events
// wait in the queue until it is run, so play and pressAt both end by running it. The handlers
// capture this, so a Clip has to stay where it was built.
struct Clip {
  Clip() {
    RewardedVideoHandlers h;
    h.opened = [this] { got.push_back("opened"); };
    h.clicked = [this](const std::string&) { got.push_back("clicked"); };
    h.rewarded = [this](const std::string&) { got.push_back("rewarded"); };
    h.ended = [this] { got.push_back("ended"); };
    h.closed = [this] { got.push_back("closed"); };
    ads.addHandlers(h);
    ads.setCallbackQueue(&queue);
    ads.init("0a1b2c3d");
  }
  // Plays for `seconds` of real time in window-sized steps, delivering what it raised.
  void play(float seconds) {
    // Each step is 1/60 s. The small margin keeps rounding in the running sum from adding a step,
    // so play(0.2f) makes 12 updates and not 13.
    for (float t = 0; t < seconds - 1e-4f; t += 1.0f / 60) ads.update(1.0f / 60);
    queue.run();
  }
  // Aims at the middle of r, so {10, 500, 1, 1} presses at (10.5, 500.5).
  void pressAt(const WindowAds::Rect& r) {
    ads.press({r.x + r.w / 2, r.y + r.h / 2}, kSize);
    queue.run();
  }
  static constexpr Vec2 kSize{540, 960};
  WindowAds ads;
  CallbackQueue queue;
  std::vector<std::string> got;
};

TEST(WindowAds, WatchedToTheEndPaysThenClosesOnTheCross) {
  Clip c;
  EXPECT_TRUE(c.ads.isRewardedVideoAvailable());
  c.ads.showRewardedVideo();
  EXPECT_TRUE(c.ads.showing());
  EXPECT_FALSE(c.ads.isRewardedVideoAvailable()) << "one clip at a time";
  EXPECT_TRUE(c.got.empty()) << "delivered between frames, not inside the call";
  c.queue.run();
  EXPECT_EQ(c.got, (std::vector<std::string>{"opened"}));
  EXPECT_EQ(c.ads.countdownText(), "REWARD IN 5");
  c.play(2.1f);
  // 2.1 s played leaves 2.9 s, and the countdown rounds up to 3.
  EXPECT_EQ(c.ads.countdownText(), "REWARD IN 3");
  // Brings the total to 4.9 s, just short of the reward; the 0.2 s below takes it to 5.1 s.
  c.play(2.8f);
  EXPECT_EQ(c.got.size(), 1u) << "no reward before five seconds";
  c.play(0.2f);
  EXPECT_EQ(c.got, (std::vector<std::string>{"opened", "rewarded", "ended"}));
  EXPECT_EQ(c.ads.countdownText(), "REWARD EARNED");
  c.play(3);
  EXPECT_TRUE(c.ads.showing()) << "it waits for the player to close it";
  c.pressAt(WindowAds::closeRect(Clip::kSize));
  EXPECT_FALSE(c.ads.showing());
  EXPECT_EQ(c.got, (std::vector<std::string>{"opened", "rewarded", "ended", "closed"}));
  EXPECT_TRUE(c.ads.isRewardedVideoAvailable());
}

TEST(WindowAds, ClosedEarlyAfterTheCrossShowsAndClickedByLearnMore) {
  Clip c;
  c.ads.showRewardedVideo();
  c.play(1.0f);
  EXPECT_FALSE(c.ads.closeVisible());
  c.pressAt(WindowAds::closeRect(Clip::kSize));
  c.ads.close();  // the back key, too early as well
  c.queue.run();
  EXPECT_TRUE(c.ads.showing()) << "the cross is not there yet";
  c.pressAt(WindowAds::learnMoreRect(Clip::kSize));
  // The total is now 2.2 s: the cross was hidden at 1.0 s and must have appeared by here.
  c.play(1.2f);
  EXPECT_TRUE(c.ads.closeVisible());
  c.pressAt({10, 500, 1, 1});  // on the clip itself: nothing
  c.pressAt(WindowAds::closeRect(Clip::kSize));
  EXPECT_EQ(c.got, (std::vector<std::string>{"opened", "clicked", "closed"}));
  // Would reach 7.2 s, well past the five-second mark at which an open clip pays.
  c.play(5);
  EXPECT_EQ(c.got.size(), 3u) << "a closed clip pays nothing later";
}

TEST(WindowAds, ControlsStayInsideAnyWindowShape) {
  for (Vec2 size : {Vec2{540, 960}, Vec2{1280, 720}, Vec2{300, 1000}}) {
    for (auto r : {WindowAds::closeRect(size), WindowAds::learnMoreRect(size)}) {
      EXPECT_GE(r.x, 0);
      EXPECT_GE(r.y, 0);
      EXPECT_LE(r.x + r.w, size.x);
      EXPECT_LE(r.y + r.h, size.y);
      EXPECT_GT(r.w * r.h, 300) << "big enough to hit";
    }
    auto a = WindowAds::closeRect(size), b = WindowAds::learnMoreRect(size);
    // The cross must end above the top of the other control, so no press can land on both.
    EXPECT_TRUE(a.y + a.h < b.y) << "apart";
  }
}

TEST(WindowAds, NothingShowsBeforeInitialisation) {
  WindowAds ads;
  EXPECT_FALSE(ads.isRewardedVideoAvailable());
  ads.showRewardedVideo();
  EXPECT_FALSE(ads.showing());
  EXPECT_EQ(ads.calls.shows, 1) << "the request is still counted";
}

}  // namespace
}  // namespace salvo
