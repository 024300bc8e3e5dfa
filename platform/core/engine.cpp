#include "platform/core/engine.h"

#include <filesystem>
#include <fstream>

#include "platform/core/config_check.h"
#include "platform/core/file_read.h"
#include "platform/core/json_read.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"

namespace salvo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json readJsonFile(const std::string& file) {
  std::string text, expected;
  if (!readRegularFile(file, kMaxContentFileBytes, text, expected))
    throw LoadError(file + ": /: expected " + expected);
  try {
    return parseJson(text);
  } catch (const json::exception& e) {
    // A syntax error, or a number no double holds (out_of_range, not a parse_error).
    throw LoadError(file + ": /: expected valid JSON (" + std::string(e.what()) + ")");
  }
}

// A template still being checked when it is asked for again: it reaches itself through its
// children or fields.
LoadError containsItself(const std::string& contentDir, const std::string& key) {
  return LoadError(contentDir + "/" + key + ".json: /: expected a template that does not " +
                   "contain itself");
}

}  // namespace

Engine::Engine(std::string contentDir) : contentDir_(std::move(contentDir)) {}

Engine::~Engine() {
  closeScene();
}

// The systems hear of it while the objects are still there. Timers go next, then destroyNow marks
// each root's tree and endFrameDestroy gives the components their onDisable and onDestroy. The
// scene is freed last, since those calls may still use it.
void Engine::closeScene() {
  if (!scene_) return;
  for (auto* s : systemOrder_) s->sceneUnloading(*scene_);
  for (auto& t : timers_) t.dead = true;
  timers_.clear();
  for (GameObject* r : scene_->roots()) destroyNow(r);
  endFrameDestroy();
  scene_.reset();
}

// --- scenes ---

void Engine::setBuildList(std::vector<std::string> sceneFiles) {
  buildList_ = std::move(sceneFiles);
}

namespace {
// A path that stays inside the content folder: relative, without "..".
bool insideContent(const std::string& rel) {
  // Two dots in a row are refused anywhere, not just as a parent step: "levels/a..b.json" fails as
  // "../a.json" does.
  return !rel.empty() && rel.front() != '/' && rel.find("..") == std::string::npos;
}
}  // namespace

void Engine::loadBuildList() {
  std::string file = contentDir_ + "/build.json";
  json j = readJsonFile(file);
  if (!j.is_array()) throw LoadError(file + ": /: expected an array of scene files");
  std::vector<std::string> list;
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_string())
      throw LoadError(file + ": /" + std::to_string(i) + ": expected a scene file (string)");
    if (!insideContent(j[i].get<std::string>()))
      throw LoadError(file + ": /" + std::to_string(i) +
                      ": expected a scene file inside the content folder");
    list.push_back(j[i].get<std::string>());
  }
  buildList_ = std::move(list);
}

std::string Engine::sceneName(int index) const {
  if (index < 0 || index >= sceneCount()) return "";
  return fs::path(buildList_[index]).stem().string();
}

int Engine::sceneIndex(std::string_view name) const {
  for (int i = 0; i < sceneCount(); ++i)
    if (sceneName(i) == name) return i;
  return -1;
}

// Builds a scene that is not yet live and leaves scene_ alone, so validateScene and checkScene can
// use it while another scene runs. The first fault throws LoadError, and the half-built scene goes
// with it.
std::unique_ptr<Scene> Engine::buildScene(int index) {
  if (index < 0 || index >= sceneCount())
    throw LoadError("build list: /" + std::to_string(index) + ": expected a scene index below " +
                    std::to_string(sceneCount()));
  std::string file = contentDir_ + "/" + buildList_[index];
  json j = readJsonFile(file);
  auto scene = std::make_unique<Scene>(*this, index, sceneName(index));
  LoadContext ctx(*this, file);
  ctx.scene = scene.get();
  if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array())
    ctx.fail("a scene object with an \"objects\" array");
  for (auto& [k, v] : j.items())
    if (k != "objects" && k != "comment" && k != "settings") {
      LoadContext::Scope s(ctx, k);
      ctx.fail("only the keys objects, settings, comment");
    }
  {
    LoadContext::Scope s(ctx, "objects");
    for (size_t i = 0; i < j["objects"].size(); ++i) {
      LoadContext::Scope si(ctx, i);
      scene->build(j["objects"][i], ctx, nullptr);
    }
  }
  // Fixups run once all objects exist, so they can reach ones that come later in the file. The
  // size is read each round, which also runs a fixup added by another.
  for (size_t i = 0; i < ctx.fixups.size(); ++i) ctx.fixups[i]();
  prefabsChecked(ctx.checking);
  return scene;
}

bool Engine::validateScene(int index, std::string* error) {
  try {
    buildScene(index);
    return true;
  } catch (const LoadError& e) {
    if (error) *error = e.what();
    return false;
  }
}

std::vector<std::string> Engine::configurationWarnings(const Scene& scene) {
  std::vector<std::string> out;
  for (const auto& o : scene.objects())
    for (const auto& c : o->components()) {
      ConfigCheck check(*c, out);
      c->checkConfiguration(check);
    }
  return out;
}

bool Engine::checkScene(int index, std::vector<std::string>& warnings, std::string* error) {
  try {
    std::unique_ptr<Scene> s = buildScene(index);
    warnings = configurationWarnings(*s);
    return true;
  } catch (const LoadError& e) {
    if (error) *error = e.what();
    return false;
  }
}

// The next scene is built in full before the open one is touched, so a failed load leaves the
// running scene as it was and the reason in lastLoadError_.
bool Engine::loadSceneNow(int index, std::string* error) {
  std::unique_ptr<Scene> next;
  try {
    next = buildScene(index);
  } catch (const LoadError& e) {
    lastLoadError_ = e.what();
    log::line(std::string("scene not loaded: ") + e.what());
    if (error) *error = e.what();
    return false;
  }
  lastLoadError_.clear();
  installScene(std::move(next));
  return true;
}

void Engine::installScene(std::unique_ptr<Scene> next) {
  closeScene();
  scene_ = std::move(next);
  ++sceneGeneration_;
  for (const std::string& w : configurationWarnings(*scene_)) log::line("miswired: " + w);
  scene_->live_ = true;
  ++detail::activityStamp;
  ++detail::structureStamp;
  loadLiveScene();
  for (auto* s : systemOrder_) s->sceneLoaded(*scene_);
}

std::string Engine::sceneFile(int index) const {
  return index < 0 || index >= sceneCount() ? "" : buildList_[index];
}

bool Engine::reloadOpenScene(std::string* error) {
  if (!scene_) return false;
  // The running scene's objects point into the old templates; they come back if anything
  // fails to load.
  std::map<std::string, std::unique_ptr<Prefab>> old;
  old.swap(prefabs_);
  std::unique_ptr<Scene> next;
  try {
    next = buildScene(scene_->buildIndex());
    // Also those the components load as they start (the cannon, the balls).
    for (const auto& entry : old) loadPrefabOrThrow(entry.first);
  } catch (const LoadError& e) {
    // The new scene goes before its templates do: the swap puts the fresh ones into old, which
    // frees them on return.
    next.reset();
    prefabs_.swap(old);
    if (error) *error = e.what();
    return false;
  }
  lastLoadError_.clear();
  installScene(std::move(next));
  // Kept instead of freed, so a template pointer handed out before the reload still points at a
  // template. Each successful reload adds one map here.
  retiredPrefabs_.push_back(std::move(old));
  return true;
}

void Engine::loadLiveScene() {
  std::vector<GameObject*> roots = scene_->roots();
  for (GameObject* r : roots)
    if (!r->destroyed() && r->activeSelf()) r->propagateActivation(false);
}

// Notes the wish; endFrame loads it. A later valid request in the same frame replaces this one,
// while a bad index leaves an earlier request standing.
void Engine::requestScene(int index) {
  if (index < 0 || index >= sceneCount()) {
    log::line("scene request ignored: no scene with build index " + std::to_string(index));
    return;
  }
  pendingScene_ = index;
}

void Engine::requestScene(std::string_view name) {
  int i = sceneIndex(name);
  if (i < 0) {
    log::line("scene request ignored: no scene named \"" + std::string(name) + "\"");
    return;
  }
  pendingScene_ = i;
}

// --- frame ---

void Engine::tick() {
  if (!scene_) return;
  ++frame_;
  // A time scale of 0 stops time_ and makes dt_ 0, but frames are still counted, input is read and
  // updates run.
  dt_ = kTick * timeScale_;
  time_ += dt_;

  input_ = InputState{};
  if (inputProvider_) inputProvider_->sample(frame_, input_);
  for (auto* s : systemOrder_) s->afterInput();
  callbacks_.run();

  startPending();

  // Each-frame steps, in scene order; objects created during the pass wait for next frame
  // (the list is made before it), as do components added during it (not started yet).
  refreshUpdateList();
  bool stale = false;
  // The pointer and count hold for the pass because refreshUpdateList, which rebuilds the list,
  // ran just before. Objects given to destroyNow meanwhile are only marked and stay in memory
  // until endFrame.
  const UpdateEntry* list = updateList_.data();
  size_t i = 0, count = updateList_.size();
  while (i < count) {
    GameObject* o = list[i].object;
    size_t next = list[i].next;
    if (!o->activeInHierarchy() || o->destroyPending_ || o->destroyed()) {
      i = next;
      continue;
    }
    for (; i < next; ++i) {
      Component* c = list[i].component;
      if (c->live_ && c->enabled_ && c->started_ && !c->noUpdate_) c->update();
      stale |= c->noUpdate_;
      // A component may switch its own object off; the ones after it on that object then get no
      // update this frame.
      if (!o->activeInHierarchy()) {
        i = next;
        break;
      }
    }
  }
  if (stale) updateListStamp_ = ~uint64_t{0};  // drop the ones found to have no step

  for (auto* s : systemOrder_) s->physicsPhase(dt_);
  runDueTimers();
  endFrame();
}

void Engine::runFrames(long n) {
  for (long i = 0; i < n; ++i) tick();
}

void Engine::refreshUpdateList() {
  if (updateListScene_ == scene_.get() && updateListStamp_ == detail::structureStamp) return;
  updateListScene_ = scene_.get();
  updateListStamp_ = detail::structureStamp;
  updateList_.clear();
  for (const auto& up : scene_->objects()) {
    size_t first = updateList_.size();
    for (const auto& c : up->components_)
      if (!c->noUpdate_) updateList_.push_back({up.get(), c.get(), 0});
    // Filled in once the object's last entry is known: three components starting at index 5 all
    // get next = 8, so tick can skip the object in one jump.
    for (size_t i = first; i < updateList_.size(); ++i) updateList_[i].next = updateList_.size();
  }
}

void Engine::startPending() {
  // Nothing can have become ready to start unless something changed since the last search
  // began (on-start steps run during it may change things: the next frame searches again).
  if (startSearchStamp_ == detail::activityStamp) return;
  startSearchStamp_ = detail::activityStamp;
  const auto& objs = scene_->objects();
  // Both loops go by index and read the size each time, because onStart can add objects and
  // components; those added at the end are reached in this same search.
  for (size_t i = 0; i < objs.size(); ++i) {
    GameObject* o = objs[i].get();
    if (o->destroyed() || o->destroyPending_ || !o->activeInHierarchy()) continue;
    for (size_t k = 0; k < o->components_.size(); ++k) {
      Component* c = o->components_[k].get();
      if (c->live_ && c->enabled_ && !c->started_) {
        c->started_ = true;
        c->onStart();
      }
    }
  }
}

void Engine::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (!scene_) return;
  const auto& objs = scene_->objects();
  for (size_t i = 0; i < objs.size(); ++i) {
    GameObject* o = objs[i].get();
    if (o->destroyed()) continue;
    for (size_t k = 0; k < o->components_.size(); ++k) {
      Component* c = o->components_[k].get();
      if (c->live_) c->onPauseChange(paused);
    }
  }
}

void Engine::endFrame() {
  endFrameDestroy();
  for (auto* s : systemOrder_) s->endOfFrame();
  if (pendingScene_ >= 0) {
    int next = pendingScene_;
    // Cleared before the load, so a scene that fails is not tried again each frame, and a request
    // made by the new scene's first steps is kept for the end of the next frame.
    pendingScene_ = -1;
    loadSceneNow(next);
  }
}

// Marks the whole tree at once, which takes it out of updates, starts and timers, but queues just
// its root. The objects stay in memory until endFrameDestroy; a second call for the root or a
// marked child does nothing.
void Engine::destroyNow(GameObject* obj) {
  if (!obj || obj->destroyed() || obj->destroyPending_) return;
  std::vector<GameObject*> stack{obj};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    o->destroyPending_ = true;
    for (GameObject* c : o->children_) stack.push_back(c);
  }
  pendingDestroy_.push_back(obj);
}

void Engine::endFrameDestroy() {
  bool any = false;
  // By index, since onDisable and onDestroy may call destroyNow and lengthen the list; what they
  // add is handled in this same loop.
  for (size_t i = 0; i < pendingDestroy_.size(); ++i) {
    GameObject* root = pendingDestroy_[i];
    if (root->destroyed()) continue;
    any = true;
    // Children first, each component told it is disabled and destroyed.
    std::vector<GameObject*> order;
    std::vector<GameObject*> stack{root};
    while (!stack.empty()) {
      GameObject* o = stack.back();
      stack.pop_back();
      order.push_back(o);
      for (GameObject* c : o->children_) stack.push_back(c);
    }
    // The walk lists parents before children, so it is read backwards: a root A with children B
    // and C is listed A, C, B and torn down B, C, A.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      GameObject* o = *it;
      for (size_t k = 0; k < o->components_.size(); ++k) {
        Component* c = o->components_[k].get();
        if (c->live_) {
          c->live_ = false;
          c->onDisable();
        }
      }
      for (size_t k = 0; k < o->components_.size(); ++k) o->components_[k]->onDestroy();
    }
    if (root->parent_) {
      auto& sib = root->parent_->children_;
      sib.erase(std::remove(sib.begin(), sib.end(), root), sib.end());
      root->parent_ = nullptr;
      root->refreshActiveInHierarchy();
    }
    for (GameObject* o : order) o->releaseId();
  }
  pendingDestroy_.clear();
  if (any && scene_) scene_->removeDestroyed();
}

// --- objects ---

GameObject* Engine::findWithTag(std::string_view tag) const {
  return scene_ ? scene_->findWithTag(tag) : nullptr;
}

std::vector<GameObject*> Engine::findAllWithTag(std::string_view tag) const {
  return scene_ ? scene_->findAllWithTag(tag) : std::vector<GameObject*>{};
}

// Reads the file and checks no more than that it holds an object. Key "balls/red" reads
// balls/red.json in the content folder; without a "name" string in it, the name is "red".
std::unique_ptr<Prefab> Engine::readPrefab(const std::string& key) {
  if (!insideContent(key))
    throw LoadError("resource \"" + key + "\": /: expected a path inside the content folder");
  auto p = std::make_unique<Prefab>();
  p->resourcePath = key;
  p->file = contentDir_ + "/" + key + ".json";
  p->def = readJsonFile(p->file);
  if (!p->def.is_object()) throw LoadError(p->file + ": /: expected an object definition");
  p->name_ = p->def.contains("name") && p->def["name"].is_string()
                 ? p->def["name"].get<std::string>()
                 : fs::path(key).filename().string();
  return p;
}

// Gives a template that has been built once in full. The cache entry tells its state: none means
// not read, null means its check is under way and asking again is an error, otherwise checked_
// says whether the check is done.
const Prefab& Engine::loadPrefabOrThrow(std::string_view resourcePath) {
  std::string key(resourcePath);
  std::unique_ptr<Prefab> p;
  auto it = prefabs_.find(key);
  if (it != prefabs_.end()) {
    if (!it->second) throw containsItself(contentDir_, key);
    if (it->second->checked_) return *it->second;
    // Read for an instance whose file did not load whole: checked here on its own.
    p = std::move(it->second);
  } else {
    p = readPrefab(key);
  }
  // Check the whole template once by building it into a scratch scene.
  {
    Scene scratch(*this, -1, "scratch");
    LoadContext ctx(*this, p->file);
    ctx.scene = &scratch;
    ctx.templateFile = true;
    prefabs_[key] = nullptr;  // guards against a template that contains itself
    try {
      scratch.build(p->def, ctx, nullptr);
      for (size_t i = 0; i < ctx.fixups.size(); ++i) ctx.fixups[i]();
    } catch (...) {
      // Without this the null entry would stay, and a later request would be taken for a template
      // that contains itself. Now it reads the file anew.
      prefabs_.erase(key);
      throw;
    }
    prefabsChecked(ctx.checking);
  }
  p->checked_ = true;
  const Prefab& ref = *p;
  prefabs_[key] = std::move(p);
  return ref;
}

// A template not read before is handed over in src.fresh while the cache holds null. That must be
// ended with keepPrefab or dropPrefab, or later requests for the key fail as if it contained
// itself.
Engine::InstanceSource Engine::prefabForInstance(const std::string& key) {
  InstanceSource src;
  auto it = prefabs_.find(key);
  if (it != prefabs_.end()) {
    if (!it->second) throw containsItself(contentDir_, key);
    src.prefab = it->second.get();
    src.check = !it->second->checked_;
    return src;
  }
  src.fresh = readPrefab(key);
  src.prefab = src.fresh.get();
  src.check = true;
  prefabs_[key] = nullptr;  // guards against a template that contains itself
  return src;
}

void Engine::keepPrefab(const std::string& key, std::unique_ptr<Prefab> p) {
  prefabs_[key] = std::move(p);
}

void Engine::dropPrefab(const std::string& key) {
  prefabs_.erase(key);
}

void Engine::prefabsChecked(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    auto it = prefabs_.find(key);
    if (it != prefabs_.end() && it->second) it->second->checked_ = true;
  }
}

const Prefab* Engine::loadPrefab(std::string_view resourcePath) {
  try {
    return &loadPrefabOrThrow(resourcePath);
  } catch (const LoadError& e) {
    log::line(std::string("template not loaded: ") + e.what());
    return nullptr;
  }
}

GameObject* Engine::instantiate(const Prefab& prefab, GameObject* parent) {
  if (!scene_) return nullptr;
  LoadContext ctx(*this, prefab.file);
  ctx.scene = scene_.get();
  ctx.templateFile = true;
  GameObject* root = nullptr;
  try {
    // Built dark: lifecycle steps run once the whole tree exists.
    Dark dark(*scene_);
    root = scene_->build(prefab.def, ctx, parent);
    for (size_t i = 0; i < ctx.fixups.size(); ++i) ctx.fixups[i]();
    prefabsChecked(ctx.checking);
  } catch (const LoadError& e) {
    log::line(std::string("instantiate failed: ") + e.what());
    // Set here only when build returned and a later step, such as a fixup, failed; the finished
    // tree is then removed at the end of the frame.
    if (root) {
      destroyNow(root);
    }
    return nullptr;
  }
  root->name = prefab.name() + "(Clone)";
  if (root->activeInHierarchy()) root->propagateActivation(false);
  return root;
}

GameObject* Engine::instantiate(const Prefab& prefab, const Vec3& pos, const Quat& rot) {
  if (!scene_) return nullptr;
  // Placement first, so on-load and on-enable see it.
  GameObject* root = nullptr;
  {
    // Lasts through the inner call, so that call's own activation does not run steps before the
    // position and rotation are set.
    Dark dark(*scene_);
    root = instantiate(prefab, nullptr);
  }
  if (!root) return nullptr;
  root->transform.localPosition = pos;
  root->transform.localRotation = rot;
  if (root->activeInHierarchy()) root->propagateActivation(false);
  return root;
}

// Copies the tree depth first and runs no activation itself: the caller holds Dark and does that
// afterwards. A component whose clone gives null is logged and left out, and the rest is still
// copied.
GameObject* Engine::copyObject(const GameObject& src, GameObject* parent) {
  GameObject* o = scene_->createObject(src.name, parent);
  o->tag = src.tag;
  o->active_ = src.active_;
  o->refreshActiveInHierarchy();
  o->transform.localPosition = src.transform.localPosition;
  o->transform.localRotation = src.transform.localRotation;
  o->transform.localScale = src.transform.localScale;
  for (auto& c : src.components_) {
    std::unique_ptr<Component> copy = c->clone();
    if (!copy) {
      log::line("copy of \"" + src.name + "\" leaves out its " + c->classInfo().name);
      continue;
    }
    o->addComponent(std::move(copy));
  }
  for (GameObject* ch : src.children_) copyObject(*ch, o);
  return o;
}

GameObject* Engine::instantiate(const GameObject& source, const Vec3& pos, const Quat& rot) {
  if (!scene_ || source.destroyed()) return nullptr;
  GameObject* root = nullptr;
  {
    Dark dark(*scene_);
    root = copyObject(source, nullptr);
  }
  root->name = source.name + "(Clone)";
  root->transform.localPosition = pos;
  root->transform.localRotation = rot;
  if (root->activeInHierarchy()) root->propagateActivation(false);
  return root;
}

GameObject* Engine::createObject(std::string name, GameObject* parent) {
  if (!scene_) return nullptr;
  GameObject* o = scene_->createObject(std::move(name), parent);
  if (scene_->live_ && o->activeInHierarchy()) o->markLoaded();
  return o;
}

GameObject* Engine::createSphere() {
  GameObject* o = createObject("Sphere");
  if (!o) return nullptr;
  if (const ClassInfo* r = Registry::find("MeshRenderer"); r && r->create) {
    auto c = r->create();
    o->addComponent(std::move(c));
    // The renderer's mesh field defaults to a box; a sphere primitive draws a sphere.
    if (const FieldReader* f = r->findField("mesh")) {
      LoadContext ctx(*this, "sphere primitive");
      (*f)(*o->components().back(), json("sphere"), ctx);
    }
  }
  if (const ClassInfo* s = Registry::find("SphereCollider"); s && s->create)
    o->addComponent(s->create());
  return o;
}

// A delay above 0 becomes a timer in game time, so it slows and stops with the time scale; zero or
// less marks the object at once.
void Engine::destroy(GameObject* obj, float delay) {
  if (!obj || obj->destroyed()) return;
  if (delay > 0) {
    Timer t;
    t.kind = Timer::kDestroy;
    t.due = time_ + delay;
    t.createdFrame = frame_;
    t.object = obj;
    timers_.push_back(std::move(t));
    return;
  }
  destroyNow(obj);
}

// --- timers ---

void Engine::invoke(Component& target, const std::string& method, float delay) {
  if (!target.classInfo().findMethod(method)) {
    log::line("delayed call ignored: " + target.classInfo().name + " has no operation \"" + method +
              "\"");
    return;
  }
  Timer t;
  t.kind = Timer::kInvoke;
  t.due = time_ + delay;
  t.createdFrame = frame_;
  t.owner = &target;
  t.object = &target.gameObject();
  t.method = method;
  timers_.push_back(std::move(t));
}

void Engine::startSequence(Component& owner, std::vector<SeqStep> steps) {
  if (steps.empty()) return;
  Timer t;
  t.kind = Timer::kSequence;
  t.due = time_ + steps[0].wait;
  t.createdFrame = frame_;
  t.owner = &owner;
  t.object = &owner.gameObject();
  t.steps = std::move(steps);
  timers_.push_back(std::move(t));
}

void Engine::runDueTimers() {
  // Timers made while running others (or in this frame) wait for a later frame.
  size_t n = timers_.size();
  for (size_t i = 0; i < n && i < timers_.size(); ++i) {
    Timer& t = timers_[i];
    if (t.dead) continue;
    if (!t.object || t.object->destroyPending_) {
      t.dead = true;
      continue;
    }
    // A delayed call or destroy still runs on an inactive object. A sequence is dropped for good
    // and does not resume when the object is switched on again.
    if (t.kind == Timer::kSequence && !t.object->activeInHierarchy()) {
      t.dead = true;  // a sequence stops with its object
      continue;
    }
    // The margin covers rounding in summed ticks: ten additions of 0.1 give 0.9999999999999999,
    // which must still meet a due time of 1. The frame test makes even a zero delay wait for the
    // next frame.
    if (t.createdFrame >= frame_ || time_ + 1e-9 < t.due) continue;
    switch (t.kind) {
      case Timer::kDestroy: {
        t.dead = true;
        destroyNow(t.object.get());
        break;
      }
      case Timer::kInvoke: {
        t.dead = true;
        Component* owner = t.owner;
        // Copied out because the call may add timers, and a growing vector would move the entry
        // that `t` refers to.
        std::string m = t.method;
        owner->classInfo().call(*owner, m);
        break;
      }
      case Timer::kSequence: {
        auto action = t.steps[t.next].action;
        size_t next = ++t.next;
        if (next >= t.steps.size()) {
          t.dead = true;
        } else {
          // Counted from now, not from the former due time. With the new createdFrame, a sequence
          // runs at most one step per frame: three steps with wait 0, started in frame 10, run in
          // frames 11, 12 and 13.
          t.due = time_ + t.steps[next].wait;
          t.createdFrame = frame_;
        }
        if (action) action();  // may add timers: `t` is not used after this
        break;
      }
    }
  }
  std::erase_if(timers_, [](const Timer& t) { return t.dead; });
}

// Marks instead of erasing, so a call made during runDueTimers shifts nothing under its loop; the
// entries go at the next sweep.
void Engine::forgetObject(GameObject* obj) {
  for (auto& t : timers_)
    if (t.object == obj) t.dead = true;
}

}  // namespace salvo
