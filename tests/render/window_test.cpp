// The play loop in a real SDL window (SDL's offscreen driver, so no display is needed).
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/render/render_fixture.h"

namespace salvo {

// Records what the loop does to the game, and pokes the window like a user would.
class LoopProbe : public Component {
  SALVO_COMPONENT(LoopProbe)
 public:
  std::vector<std::string> events;
  std::vector<Vec2> screenSizes;
  int updates = 0;
  Uint32 startMs = 0, endMs = 0;

  void update() override {
    ++updates;
    if (updates == 1) startMs = SDL_GetTicks();
    endMs = SDL_GetTicks();
    screenSizes.push_back(engine().screenSize());
    if (updates == 5) SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 300, 600);
    if (updates == 10) {
      events.push_back("update 10");
      push(SDL_WINDOWEVENT_FOCUS_LOST);
      // Focus comes back a moment later, from another thread, as the window system would.
      SDL_AddTimer(
          250,
          [](Uint32, void*) -> Uint32 {
            push(SDL_WINDOWEVENT_FOCUS_GAINED);
            return 0;
          },
          nullptr);
    }
    if (updates == 11) events.push_back("update 11");
    if (engine().paused()) events.push_back("update while paused");
  }
  void onPauseChange(bool paused) override { events.push_back(paused ? "paused" : "resumed"); }

  static void push(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    SDL_PushEvent(&e);
  }
};

SALVO_CLASS(LoopProbe, Component) {}

namespace {

TEST(PlayLoop, TicksInRealTimeFollowsTheWindowSizeAndPausesWhileAway) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
  RenderWorld w;
  w.camera();
  auto* probe = w.engine.createObject("Probe")->add<LoopProbe>();
  struct Script : InputProvider {
    int samples = 0;
    void sample(long, InputState&) override { ++samples; }
  } script;

  WindowOptions o;
  o.maxTicks = 60;
  o.extraInput = &script;
  ASSERT_EQ(runWindow(w.engine, o), 0);

  EXPECT_EQ(probe->updates, 60);
  EXPECT_EQ(script.samples, 60);  // merged into the window's input every tick
  // The fixed tick follows real time: 59 more ticks take about a second, and the quarter
  // second away is not replayed as a burst of ticks afterwards (that would end near 983 ms).
  EXPECT_GE(probe->endMs - probe->startMs, 59 * 1000 / 60 + 120);
  // Ticks already due when the focus goes may still run before the loop reads the event; none
  // runs while paused, and play goes on afterwards.
  auto at = [&](const std::string& what) {
    return std::find(probe->events.begin(), probe->events.end(), what) - probe->events.begin();
  };
  auto n = static_cast<long>(probe->events.size());
  EXPECT_LT(at("update 10"), at("paused"));
  EXPECT_LT(at("paused"), at("resumed"));
  EXPECT_LT(at("resumed"), n);
  EXPECT_LT(at("update 11"), n);
  EXPECT_EQ(at("update while paused"), n);
  EXPECT_FALSE(w.engine.paused());
  ASSERT_GE(probe->screenSizes.size(), 10u);
  // Phone-shaped, shrunk if the screen is short.
  Vec2 first = probe->screenSizes.front();
  EXPECT_LE(first.y, 960);
  EXPECT_NEAR(first.x / first.y, 540.0f / 960, 0.01f);
  EXPECT_EQ(probe->screenSizes.back(), (Vec2{300, 600}));
  SDL_QuitSubSystem(SDL_INIT_TIMER);
}

}  // namespace
}  // namespace salvo
