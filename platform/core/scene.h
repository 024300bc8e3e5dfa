// Scenes and templates: JSON files turned into objects.
//
// Object definition (scene "objects" entries, prefab roots, "children" entries):
//   {"name": "Gate", "tag": "gate1", "active": true,
//    "transform": {"position": [x,y,z], "rotation": [ex,ey,ez], "scale": [x,y,z]},
//    "components": [{"type": "Green", "maxForce": 300, "obj": "Gates/Gate1"}],
//    "children": [ ... ]}
// A prefab instance: {"prefab": "Prefabs/Cannon", ...any of the keys above...,
//    "overrides": {"Child/Sub": {"active": false, "components": {"Green": {"c": 1}}}}}
// where the keys of the instance itself apply to its root, "children" are added to the
// root's children, and each override names a descendant of the root by path.
// Object references are paths of names: in a scene from its top level ("Canvas/Panel"), in a
// prefab from the prefab's root ("" is the root, "Barrel" a child).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/object.h"

namespace salvo {

class LoadContext;

class Prefab {
 public:
  std::string resourcePath;  // "Prefabs/Cannon"
  std::string file;
  nlohmann::json def;  // the root object definition
  const std::string& name() const { return name_; }

 private:
  friend class Engine;
  std::string name_;
  // Built and resolved whole at least once. Until then the first instances built from it are
  // its check (Scene::build), so a template read for a scene is not built twice.
  bool checked_ = false;
};

class Scene {
 public:
  Scene(Engine& engine, int buildIndex, std::string name);
  ~Scene();

  int buildIndex() const { return buildIndex_; }
  const std::string& name() const { return name_; }
  Engine& engine() const { return engine_; }

  // Every object, in creation order (the order of each-frame steps).
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
  std::vector<GameObject*> roots() const;
  // Active objects only.
  GameObject* find(std::string_view name) const;
  GameObject* findWithTag(std::string_view tag) const;
  std::vector<GameObject*> findAllWithTag(std::string_view tag) const;
  // By a path from the top level ("Canvas/Panel/Restart"), active or not.
  GameObject* findPath(std::string_view path) const;

  GameObject* createObject(std::string name, GameObject* parent = nullptr);
  // Builds objects from a definition; throws LoadError.
  GameObject* build(const nlohmann::json& def, LoadContext& ctx, GameObject* parent);

  bool live() const { return live_; }

 private:
  friend class Engine;
  friend class GameObject;
  void removeDestroyed();

  Engine& engine_;
  int buildIndex_;
  std::string name_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  bool live_ = false;  // components are being called: activation runs lifecycle steps
};

}  // namespace salvo
