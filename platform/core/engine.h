// The engine: scene list and scene switches, the fixed 60 Hz frame, game time and time scale,
// timed sequences and delayed calls, object creation and destruction, and the services that
// app/ wires in.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/core/callback_queue.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace salvo {

class PrefsStore;
class AnalyticsService;
class DeviceServices;
class AudioOutput;
class SocialSdk;
class GamesSdk;
class AdService;

// What the input layer reports for one frame.
struct InputState {
  bool fire1 = false;               // "Fire1" held
  Vec2 pointer;                     // screen position of the primary pointer, pixels, y down
  bool pointerDown = false;         // the primary pointer went down this frame
  bool pointerUp = false;           // ... and came up this frame
  std::vector<std::string> clicks;  // UI objects clicked by path (scripted input)
};

class InputProvider {
 public:
  virtual ~InputProvider() = default;
  virtual void sample(long frame, InputState& out) = 0;
};

// App keys and identifiers: text settings, never literals in code.
class AppSettings {
 public:
  std::string get(const std::string& key, const std::string& fallback = "") const {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
  std::map<std::string, std::string> values;
};

struct Services {
  PrefsStore* prefs = nullptr;
  AnalyticsService* analytics = nullptr;
  DeviceServices* device = nullptr;
  AudioOutput* audio = nullptr;
  SocialSdk* social = nullptr;
  GamesSdk* games = nullptr;
  AdService* ads = nullptr;
  AppSettings settings;
};

// A subsystem that takes part in the frame (physics, UI, render state).
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  virtual void afterInput() {}                     // after input is sampled, before on-start
  virtual void physicsPhase(float /*frameDt*/) {}  // after each-frame steps
  virtual void endOfFrame() {}                     // after destructions, before a scene switch
  virtual void sceneUnloading(Scene&) {}           // before the old scene's objects go
  virtual void sceneLoaded(Scene&) {}              // after the new scene is built and loaded
};

struct SeqStep {
  float wait = 0;                // seconds of game time before the action
  std::function<void()> action;  // may be empty
};

class Engine {
 public:
  static constexpr float kTick = 1.0f / 60.0f;

  explicit Engine(std::string contentDir);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& contentDir() const { return contentDir_; }
  Services& services() { return services_; }
  // Outside services' callbacks, run between frames on the game thread.
  CallbackQueue& callbacks() { return callbacks_; }

  // Systems, by type.
  template <class T>
  T* system() const {
    auto it = systems_.find(std::type_index(typeid(T)));
    return it == systems_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  T* addSystem(std::unique_ptr<T> s) {
    T* raw = s.get();
    systemOrder_.push_back(raw);
    systems_[std::type_index(typeid(T))] = std::move(s);
    return raw;
  }

  // --- scenes ---
  // Build list: index i is the file at position i; its name is the file's stem.
  void setBuildList(std::vector<std::string> sceneFiles);
  // Reads content/build.json (a JSON array of scene files relative to content/).
  void loadBuildList();
  int sceneCount() const { return static_cast<int>(buildList_.size()); }
  std::string sceneName(int index) const;
  int sceneIndex(std::string_view name) const;  // -1 when absent
  // Loads at once (boot, tests). On a bad file the error is logged, returned, and the open
  // scene stays.
  bool loadSceneNow(int index, std::string* error = nullptr);
  // Takes effect at the end of the frame; the last request of a frame wins.
  void requestScene(int index);
  void requestScene(std::string_view name);
  bool sceneRequested() const { return pendingScene_ >= 0; }
  Scene& scene() const { return *scene_; }
  bool hasScene() const { return scene_ != nullptr; }
  // Counts installed scenes: a new scene may take the old one's memory, this never repeats.
  uint64_t sceneGeneration() const { return sceneGeneration_; }
  int activeSceneIndex() const { return scene_ ? scene_->buildIndex() : -1; }
  const std::string& lastLoadError() const { return lastLoadError_; }

  // The file of a build index, relative to the content folder ("" when out of range).
  std::string sceneFile(int index) const;
  // Reads the open scene and the templates again from disk (content editing): every template
  // loaded so far must load too. On an error (returned, not logged) the open scene and the
  // loaded templates stay as they were.
  bool reloadOpenScene(std::string* error);
  // A template by resource path has been loaded.
  bool prefabLoaded(std::string_view resourcePath) const {
    return prefabs_.count(std::string(resourcePath)) > 0;
  }

  // Checks a scene file without touching the open scene (content checks).
  bool validateScene(int index, std::string* error);
  // What the components of a scene report as miswired, one line each ("path: Class: what").
  std::vector<std::string> configurationWarnings(const Scene& scene);
  // The same for a scene file, built aside; false (with `error`) when it does not load.
  bool checkScene(int index, std::vector<std::string>& warnings, std::string* error);

  // --- frame and time ---
  void tick();
  void runFrames(long n);
  long frameCount() const { return frame_; }
  double time() const { return time_; }    // game time at the start of this frame
  float deltaTime() const { return dt_; }  // this frame's game time (tick x time scale)
  float timeScale() const { return timeScale_; }
  void setTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
  const InputState& input() const { return input_; }
  void setInputProvider(InputProvider* p) { inputProvider_ = p; }
  Vec2 screenSize() const { return screen_; }
  void setScreenSize(Vec2 s) { screen_ = s; }
  // The app went to the background (true) or came back.
  void setPaused(bool paused);
  bool paused() const { return paused_; }

  // --- objects ---
  GameObject* find(std::string_view name) const { return scene_ ? scene_->find(name) : nullptr; }
  GameObject* findWithTag(std::string_view tag) const;
  std::vector<GameObject*> findAllWithTag(std::string_view tag) const;
  // A template by resource path ("Prefabs/Cannon"); nullptr with one log line when missing
  // or malformed.
  const Prefab* loadPrefab(std::string_view resourcePath);
  // Parses a template or throws LoadError.
  const Prefab& loadPrefabOrThrow(std::string_view resourcePath);
  // For an instance in a file being built (Scene::build): the template, read if need be. When
  // `check` is set the template has not been checked on its own, and the instance is its check:
  // a template read just now (`fresh`) goes back by keepPrefab once its objects are built, or
  // is dropped by dropPrefab. Throws LoadError.
  struct InstanceSource {
    const Prefab* prefab = nullptr;
    bool check = false;
    std::unique_ptr<Prefab> fresh;
  };
  InstanceSource prefabForInstance(const std::string& resourcePath);
  void keepPrefab(const std::string& resourcePath, std::unique_ptr<Prefab> p);
  void dropPrefab(const std::string& resourcePath);
  // The templates checked by the instances of a file whose references all resolved.
  void prefabsChecked(const std::vector<std::string>& resourcePaths);
  // Creates from a template at its own placement, or at a given one; the copy is named after
  // the template + "(Clone)". On-load and on-enable have run when it returns.
  GameObject* instantiate(const Prefab& prefab, GameObject* parent = nullptr);
  GameObject* instantiate(const Prefab& prefab, const Vec3& pos, const Quat& rot);
  // A copy of an object (and its children), named after it + "(Clone)".
  GameObject* instantiate(const GameObject& source, const Vec3& pos, const Quat& rot);
  // An empty object in the open scene.
  GameObject* createObject(std::string name, GameObject* parent = nullptr);
  // A sphere of diameter 1 with a renderer and a sphere collider.
  GameObject* createSphere();
  // At the end of this frame, or after `delay` seconds of game time.
  void destroy(GameObject* obj, float delay = 0);

  // --- timed sequences and delayed calls ---
  // A delayed call of a component's operation by name (the class's method table).
  void invoke(Component& target, const std::string& method, float delay);
  // Steps run one after another, each after its wait; stopped when the owner's object is
  // destroyed or deactivated.
  void startSequence(Component& owner, std::vector<SeqStep> steps);
  void after(Component& owner, float delay, std::function<void()> action) {
    startSequence(owner, {SeqStep{delay, std::move(action)}});
  }
  size_t pendingTimers() const { return timers_.size(); }

  // Called by GameObject when an object leaves play.
  void forgetObject(GameObject* obj);

 private:
  struct Timer {
    enum Kind { kSequence, kInvoke, kDestroy } kind;
    double due = 0;
    long createdFrame = 0;
    Component* owner = nullptr;  // valid while `object` lives
    ObjectRef object;
    std::string method;
    std::vector<SeqStep> steps;
    size_t next = 0;
    bool dead = false;
  };
  void runDueTimers();
  void endFrame();
  void destroyNow(GameObject* obj);
  void endFrameDestroy();
  void switchScene(int index);
  // Every object of the open scene leaves play (disable and destroy steps), timers stop.
  void closeScene();
  // While it lives, activation in the scene runs no lifecycle steps: a tree is built whole
  // first, then loaded and enabled at once.
  struct Dark {
    explicit Dark(Scene& s) : scene(s), was(s.live_) { s.live_ = false; }
    ~Dark() {
      scene.live_ = was;
      ++detail::activityStamp;
    }
    Scene& scene;
    bool was;
  };
  std::unique_ptr<Scene> buildScene(int index);  // throws LoadError
  void installScene(std::unique_ptr<Scene> next);
  void startPending();
  uint64_t startSearchStamp_ = ~uint64_t{0};
  // The components that may have an each-frame step, in scene order, made again when the
  // scene's objects or components change: most objects have none, and walking them all every
  // frame cost more than the steps themselves.
  struct UpdateEntry {
    GameObject* object;
    Component* component;
    size_t next;  // where the next object's entries begin
  };
  void refreshUpdateList();
  std::vector<UpdateEntry> updateList_;
  const Scene* updateListScene_ = nullptr;
  uint64_t updateListStamp_ = ~uint64_t{0};
  void loadLiveScene();
  GameObject* copyObject(const GameObject& src, GameObject* parent);
  std::unique_ptr<Prefab> readPrefab(const std::string& key);  // throws LoadError

  std::string contentDir_;
  Services services_;
  CallbackQueue callbacks_;
  std::map<std::type_index, std::unique_ptr<EngineSystem>> systems_;
  std::vector<EngineSystem*> systemOrder_;
  std::vector<std::string> buildList_;
  std::map<std::string, std::unique_ptr<Prefab>> prefabs_;
  // Templates replaced by a reload stay in memory: shared flags may still point at them.
  std::vector<std::map<std::string, std::unique_ptr<Prefab>>> retiredPrefabs_;
  std::unique_ptr<Scene> scene_;
  uint64_t sceneGeneration_ = 0;
  int pendingScene_ = -1;
  std::string lastLoadError_;
  long frame_ = 0;
  double time_ = 0;
  float dt_ = 0;
  float timeScale_ = 1;
  bool paused_ = false;
  InputState input_;
  InputProvider* inputProvider_ = nullptr;
  Vec2 screen_{540, 960};
  std::vector<Timer> timers_;
  std::vector<GameObject*> pendingDestroy_;
};

}  // namespace salvo
