// The object model: objects in a hierarchy, each with a transform and components.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace salvo {

class Engine;
class Scene;
class GameObject;
class Component;
class Collider;
struct ClassInfo;

// False once the object has been destroyed (at the end of the frame of its destruction), or
// for nullptr. Destroyed objects stay in memory until their scene ends, so a held pointer can
// always be asked.
bool alive(const GameObject* obj);
void markDead(const GameObject* obj);

class Transform {
 public:
  explicit Transform(GameObject* owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  Vec3 localPosition;
  Quat localRotation;
  Vec3 localScale{1, 1, 1};

  Vec3 position() const;
  void setPosition(const Vec3& world);
  Quat rotation() const;
  void setRotation(const Quat& world);
  // Product of the scales up the hierarchy (exact only without skew).
  Vec3 lossyScale() const;
  Mat4 localToWorld() const;
  Vec3 transformPoint(const Vec3& local) const;
  Vec3 inverseTransformPoint(const Vec3& world) const;
  // Rotation only: no scale, no translation.
  Vec3 transformDirection(const Vec3& local) const;
  // Turns by Euler angles about the object's own axes.
  void rotate(const Vec3& eulerDeg);

  GameObject& gameObject() const { return *owner_; }

 private:
  GameObject* owner_;
};

class GameObject {
 public:
  GameObject(Scene* scene, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag = "Untagged";
  Transform transform{this};

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  // Runs on-load/on-enable or on-disable of every object whose active-in-hierarchy changes.
  void setActive(bool active);

  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  // keepWorld: the world placement stays and the local one is recomputed.
  void setParent(GameObject* parent, bool keepWorld = true);
  // Direct child by name, active or not.
  GameObject* findChild(std::string_view name) const;
  // Descendant by a path of child names ("Menu/StartMenu").
  GameObject* findPath(std::string_view path) const;
  // Names from the root down, joined by '/'.
  std::string path() const;

  template <class T>
  T* get() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getAll() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // This object or a descendant, depth first.
  template <class T>
  T* getInChildren(bool includeInactive = true) const {
    if (auto* t = get<T>()) return t;
    for (auto* ch : children_)
      if (includeInactive || ch->activeSelf())
        if (auto* t = ch->getInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T, class... A>
  T* add(A&&... args) {
    return static_cast<T*>(addComponent(std::make_unique<T>(std::forward<A>(args)...)));
  }
  // Attaches; when the object is already loaded and active the component is loaded and
  // enabled at once.
  Component* addComponent(std::unique_ptr<Component> c);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  Scene& scene() const { return *scene_; }
  Engine& engine() const;
  bool destroyPending() const { return destroyPending_; }
  bool loaded() const { return loaded_; }

 private:
  friend class Scene;
  friend class Engine;
  void propagateActivation(bool wasActive);
  void markLoaded();

  Scene* scene_;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_ = true;
  bool loaded_ = false;  // on-load has run (first activation in a live scene)
  bool destroyPending_ = false;
};

class Component {
 public:
  virtual ~Component() = default;

  GameObject& gameObject() const { return *owner_; }
  Transform& transform() const { return owner_->transform; }
  Engine& engine() const { return owner_->engine(); }

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isActiveAndEnabled() const { return enabled_ && owner_ && owner_->activeInHierarchy(); }
  bool started() const { return started_; }

  static const ClassInfo& staticClass();
  virtual const ClassInfo& classInfo() const = 0;
  // A copy for an object copy: fields copied, engine state fresh.
  virtual std::unique_ptr<Component> clone() const = 0;

  // Lifecycle, called by the engine.
  virtual void onLoad() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void onStart() {}
  virtual void update() {}
  virtual void onTriggerEnter(Collider& /*other*/) {}
  virtual void onPauseChange(bool /*paused*/) {}
  virtual void onDestroy() {}

 protected:
  Component() = default;
  // Copies keep the enabled switch only; the copy is attached and started afresh.
  Component(const Component& o) : enabled_(o.enabled_) {}
  Component& operator=(const Component&) = delete;

 private:
  friend class GameObject;
  friend class Engine;
  friend class Scene;
  GameObject* owner_ = nullptr;
  bool enabled_ = true;
  bool loaded_ = false;
  bool started_ = false;
  bool live_ = false;  // on-enable ran without a matching on-disable
};

}  // namespace salvo
