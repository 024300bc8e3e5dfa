// The SDL input provider fed with the events SDL would send.
#include <gtest/gtest.h>

#include "platform/input/sdl_input.h"

namespace salvo {
namespace {

// Feeds hand-made SDL events to the provider and samples it as an engine tick would. The builders
// zero the event and fill in just the fields these tests need. Press and release edges gather
// between samples and are handed out once, while the hold lasts until its source lets go, so where
// a test samples matters as much as which events it sends.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.which = which;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// x and y are fractions of the window, as SDL reports touches: (0.5, 0.25) in a 540 x 960 window
// is pixel (270, 240).
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

SDL_Event key(Uint32 type, SDL_Keycode k, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = k;
  e.key.repeat = repeat;
  return e;
}

// Stands for one tick: it uses up the pending edges, so a second call without new events shows
// just the hold. The frame number is always 1.
InputState sample(SdlInput& in) {
  InputState s;
  in.sample(1, s);
  return s;
}

TEST(SdlInput, MouseHoldsFire1AndReportsPressAndReleaseOnce) {
  SdlInput in;
  in.setScale(0.5f, 0.5f);  // a window twice the engine's screen size
  EXPECT_FALSE(sample(in).fire1);

  in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 200, 300));
  InputState s = sample(in);
  EXPECT_TRUE(s.fire1);
  EXPECT_TRUE(s.pointerDown);
  EXPECT_FALSE(s.pointerUp);
  EXPECT_EQ(s.pointer, (Vec2{100, 150}));

  s = sample(in);  // still held, no new edge
  EXPECT_TRUE(s.fire1);
  EXPECT_FALSE(s.pointerDown);

  in.handle(mouseButton(SDL_MOUSEBUTTONUP, 210, 300));
  s = sample(in);
  EXPECT_FALSE(s.fire1);
  EXPECT_TRUE(s.pointerUp);
  // The release moves the pointer as well: 210 * 0.5 = 105.
  EXPECT_EQ(s.pointer, (Vec2{105, 150}));
}

TEST(SdlInput, ATouchCountsOnceThoughSdlAlsoSendsItAsAMouse) {
  SdlInput in;
  in.setWindowSize(540, 960);
  in.handle(finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f));
  in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 270, 240, SDL_TOUCH_MOUSEID));
  InputState s = sample(in);
  EXPECT_TRUE(s.fire1);
  EXPECT_TRUE(s.pointerDown);
  EXPECT_EQ(s.pointer, (Vec2{270, 240}));

  // The synthetic release must not end the touch; the finger's own does.
  in.handle(mouseButton(SDL_MOUSEBUTTONUP, 270, 240, SDL_TOUCH_MOUSEID));
  s = sample(in);
  EXPECT_TRUE(s.fire1);
  EXPECT_FALSE(s.pointerUp);

  // A second finger neither moves the pointer nor ends the hold when the first lifts.
  in.handle(finger(SDL_FINGERDOWN, 8, 0.1f, 0.9f));
  in.handle(finger(SDL_FINGERUP, 7, 0.5f, 0.3f));
  s = sample(in);
  EXPECT_TRUE(s.fire1);
  EXPECT_FALSE(s.pointerDown);
  EXPECT_FALSE(s.pointerUp);
  // The pointer is where the first finger lifted, 0.3 * 960 = 288; the second finger would have
  // put it at (54, 864).
  EXPECT_EQ(s.pointer, (Vec2{270, 288}));
  in.handle(finger(SDL_FINGERUP, 8, 0.1f, 0.9f));
  s = sample(in);
  EXPECT_FALSE(s.fire1);
  EXPECT_TRUE(s.pointerUp);
}

TEST(SdlInput, ATapBetweenTwoTicksStillPressesAndHoldsForOneTick) {
  SdlInput in;
  in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 20));
  in.handle(mouseButton(SDL_MOUSEBUTTONUP, 10, 20));
  InputState s = sample(in);
  EXPECT_TRUE(s.fire1);
  EXPECT_TRUE(s.pointerDown);
  EXPECT_TRUE(s.pointerUp);
  // The release was kept back for the first sample, so the hold ends only here.
  s = sample(in);
  EXPECT_FALSE(s.fire1);
  EXPECT_FALSE(s.pointerDown);
  EXPECT_FALSE(s.pointerUp);
}

TEST(SdlInput, SpaceHoldsFire1WithoutAPointerPress) {
  SdlInput in;
  in.handle(key(SDL_KEYDOWN, SDLK_SPACE));
  InputState s = sample(in);
  EXPECT_TRUE(s.fire1);
  EXPECT_FALSE(s.pointerDown);
  in.handle(key(SDL_KEYDOWN, SDLK_SPACE, true));  // auto-repeat
  EXPECT_TRUE(sample(in).fire1);
  // A key the provider has no use for is reported as not handled.
  EXPECT_FALSE(in.handle(key(SDL_KEYDOWN, SDLK_a)));
  in.handle(key(SDL_KEYUP, SDLK_SPACE));
  EXPECT_FALSE(sample(in).fire1);
}

TEST(SdlInput, LosingFocusReleasesEverythingAndAScriptMergesIn) {
  SdlInput in;
  in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 20));
  in.handle(key(SDL_KEYDOWN, SDLK_SPACE));
  // Uses up the press edge, so the next sample shows only what releaseAll caused.
  sample(in);
  in.releaseAll();  // the button-up will never come
  InputState s = sample(in);
  EXPECT_FALSE(s.fire1);
  EXPECT_TRUE(s.pointerUp);

  struct Script : InputProvider {
    void sample(long frame, InputState& out) override {
      out.fire1 = frame >= 10;
      out.clicks = {"Canvas/Panel"};
    }
  } script;
  in.setExtra(&script);
  InputState t;
  // Called directly because the helper passes frame 1, at which the script would leave fire1
  // false; at 12 it sets it.
  in.sample(12, t);
  EXPECT_TRUE(t.fire1);
  EXPECT_EQ(t.clicks, std::vector<std::string>{"Canvas/Panel"});
}

}  // namespace
}  // namespace salvo
