// The game-over panel fades in over 0.3 s so the cannon burst shows through; the moments it
// shows, takes presses and starts its countdown are the same as without the fade.
#include <gtest/gtest.h>

#include "flow/timer.h"
#include "game_support.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

namespace salvo {
namespace {

using gametest::World;

// One frame of the panel as the player meets it.
struct PanelFrame {
  bool active;
  float scale;
  float countdown;
  std::string underRestart;  // what a press on the restart button's centre lands on
  bool operator==(const PanelFrame&) const = default;
};

struct Level : World {
  explicit Level(bool fade) {
    EXPECT_TRUE(host->boot());
    run(2);
    if (!fade) withoutFade();
  }
  // The panel as it was before it faded: always fully drawn.
  void withoutFade() {
    GameObject& panel = obj("Canvas/Panel");
    panel.get<FadeIn>()->setEnabled(false);
    panel.get<CanvasGroup>()->alpha = 1;
  }
  // A returned copy reaches the cannon.
  void fail() {
    Test1Flags::checkball1 = true;
    GameObject* o = engine().createSphere();
    o->transform.localPosition = {0, 3.5f, -35.5f};
    o->add<Rigidbody>()->setUseGravity(false);
  }
  PanelFrame look() {
    GameObject& panel = obj("Canvas/Panel");
    auto* ui = engine().system<UiSystem>();
    ScreenRect r = ui->screenRectOf(obj("Canvas/Panel/Restart"));
    auto hits = ui->raycast({r.x + r.w / 2, r.y + r.h / 2});
    return {panel.activeInHierarchy(), ui->scaleOf(panel).x,
            obj("Canvas/Panel/Countdown").get<Timer>()->time,
            hits.empty() ? "" : hits.front()->path()};
  }
  float alpha() { return obj("Canvas/Panel").get<CanvasGroup>()->alpha; }
};

// Two failures, the first shown by the panel's scale, the second (after a restart) by its
// activation: what the panel does on each of the 60 frames after each, and its alpha.
struct Played {
  std::vector<PanelFrame> frames;
  std::vector<float> alphas;
};

Played play(bool fade) {
  Played out;
  Level w(fade);
  for (int failure = 1; failure <= 2; ++failure) {
    w.fail();
    for (int f = 0; f < 60; ++f) {
      w.run(1);
      out.frames.push_back(w.look());
      out.alphas.push_back(w.alpha());
    }
    if (failure == 1) {
      w.script().clickAt(w.frame() + 1, "Canvas/Panel/Restart");
      w.run(3);
      if (!fade) w.withoutFade();  // the restart built a new panel
    }
  }
  return out;
}

TEST(PanelFade, LooksFadeInWhileTheMomentsStayTheSame) {
  Played plain = play(false);
  Played faded = play(true);
  ASSERT_EQ(faded.frames.size(), plain.frames.size());
  for (size_t i = 0; i < plain.frames.size(); ++i) {
    ASSERT_EQ(faded.frames[i], plain.frames[i])
        << "frame " << i % 60 << " after failure " << i / 60 + 1;
    EXPECT_FLOAT_EQ(plain.alphas[i], 1);
  }
  for (int failure = 0; failure < 2; ++failure) {
    SCOPED_TRACE("failure " + std::to_string(failure + 1));
    int firstSeen = -1, opaque = -1;
    float last = 0;
    for (int f = 0; f < 60; ++f) {
      const PanelFrame& a = faded.frames[failure * 60 + f];
      float alpha = faded.alphas[failure * 60 + f];
      if (!(a.active && a.scale != 0)) {
        EXPECT_EQ(alpha, 0) << "frame " << f;
        continue;
      }
      if (firstSeen < 0) {
        firstSeen = f;
        EXPECT_EQ(alpha, 0) << "the frame that shows it draws it unseen";
        EXPECT_EQ(a.underRestart, "Canvas/Panel/Restart") << "yet it takes a press at once";
      }
      EXPECT_GE(alpha, last) << "frame " << f;
      last = alpha;
      if (opaque < 0 && alpha == 1) opaque = f;
    }
    ASSERT_GE(firstSeen, 0) << "the panel showed";
    EXPECT_LE(firstSeen, 2) << "0.01 s after the failure";
    EXPECT_EQ(opaque - firstSeen, 18) << "0.3 s of frames";
    EXPECT_GT(faded.frames[failure * 60 + 59].countdown, 8.0f) << "the countdown runs";
  }
}

}  // namespace
}  // namespace salvo
