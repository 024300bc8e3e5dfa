// Shared pieces of the UI and animation tests: a component with operations to call, and an
// engine on the fixture scenes with per-frame input.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/ui/ui.h"

namespace salvo {

// Counts the operations called on it by buttons and animation events.
class ClickCounter : public Component {
  SALVO_COMPONENT(ClickCounter)
 public:
  int hits = 0, others = 0, begins = 0, finishes = 0;
  void Hit() { ++hits; }
  void Other() { ++others; }
  void Begin() { ++begins; }
  void Finish() { ++finishes; }
};

// Removes its object once the first clip of its animator has played, as floating texts do.
class Lifetime : public Component {
  SALVO_COMPONENT(Lifetime)
 public:
  float length = -1;
  void onEnable() override;
};

class FrameInput : public InputProvider {
 public:
  std::map<long, InputState> at;
  void sample(long frame, InputState& out) override {
    auto it = at.find(frame);
    if (it != at.end()) out = it->second;
  }
};

inline InputState pointerInput(Vec2 p, bool down, bool up) {
  InputState in;
  in.pointer = p;
  in.pointerDown = down;
  in.pointerUp = up;
  return in;
}

struct UiWorld {
  explicit UiWorld(int scene = 0) : engine(SALVO_TEST_FIXTURES "/ui") {
    engine.setBuildList({"canvas.json", "anim.json", "particles.json", "bad_binding.json",
                         "bad_track.json", "bad_property.json"});
    ui = engine.addSystem(std::make_unique<UiSystem>(engine));
    engine.setInputProvider(&input);
    std::string error;
    loaded = engine.loadSceneNow(scene, &error);
    EXPECT_TRUE(loaded) << error;
    log::clearRecent();
  }

  GameObject& obj(const std::string& path) {
    GameObject* o = engine.scene().findPath(path);
    if (!o) ADD_FAILURE() << "no object " << path;
    return *o;
  }
  ClickCounter& counter(const std::string& path = "Counter") {
    return *obj(path).get<ClickCounter>();
  }
  // One frame with this input.
  void frame(InputState in) {
    input.at[engine.frameCount() + 1] = std::move(in);
    engine.tick();
  }
  void click(const std::string& path) {
    InputState in;
    in.clicks = {path};
    frame(in);
  }
  void press(Vec2 p) { frame(pointerInput(p, true, false)); }
  void release(Vec2 p) { frame(pointerInput(p, false, true)); }

  std::vector<std::string> hitNames(Vec2 p) const {
    std::vector<std::string> names;
    for (auto* o : ui->raycast(p)) names.push_back(o->name);
    return names;
  }

  Engine engine;
  FrameInput input;
  UiSystem* ui = nullptr;
  bool loaded = false;
};

}  // namespace salvo
