// Live content editing: watches the content folder (inotify) and, when a file of the open scene
// or a template changes, reloads the open scene from disk at the end of that frame. The stored
// preferences and the shared flags are not touched. A file that no longer loads leaves the
// running scene as it is; the loader's error is logged once and kept in error() (the window
// draws it over the game) until a later change loads.
//
// Only exists when asked for (`salvo --watch`): without it nothing is watched or checked.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/core/engine.h"

namespace salvo {

class ContentWatcher : public EngineSystem {
 public:
  explicit ContentWatcher(Engine& engine);
  ~ContentWatcher() override;
  ContentWatcher(const ContentWatcher&) = delete;
  ContentWatcher& operator=(const ContentWatcher&) = delete;

  // False when the folder cannot be watched (the reason is logged).
  bool watching() const { return fd_ >= 0; }
  void endOfFrame() override;

  // The loader's error for the last change that did not load, with the content folder left
  // out of file names; empty while everything loads.
  const std::string& error() const { return error_; }
  // The same, one line each: file, JSON path, what was expected.
  std::string errorLines() const;
  int reloads() const { return reloads_; }

 private:
  void watchTree(const std::string& rel);
  // One log line per folder left out, however often the tree is walked again.
  void notWatched(const std::string& rel, const std::string& why);
  void readEvents();

  // Unused where there is no inotify (the web build compiles the watcher to a no-op).
  [[maybe_unused]] Engine& engine_;
  int fd_ = -1;
  std::map<int, std::string> dirs_;           // watch -> folder relative to the content folder
  std::set<std::string> changed_;             // files relative to the content folder
  std::set<std::string> unwatched_;           // folders left out, said once each
  [[maybe_unused]] bool overflowed_ = false;  // events were lost: take everything as changed
  std::string error_;
  int reloads_ = 0;
};

}  // namespace salvo
