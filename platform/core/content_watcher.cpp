#include "platform/core/content_watcher.h"

#if __has_include(<sys/inotify.h>) && !defined(__EMSCRIPTEN__)
#include <sys/inotify.h>
#include <unistd.h>
#define SALVO_HAS_INOTIFY 1
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/log.h"

namespace salvo {

namespace fs = std::filesystem;

#ifdef SALVO_HAS_INOTIFY

namespace {

// A save shows up as a closed write or, with editors that write a temporary file and rename it, as
// a move. IN_ONLYDIR makes a watch on anything but a folder fail.
constexpr uint32_t kMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ATTRIB | IN_ONLYDIR;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ContentWatcher::ContentWatcher(Engine& engine) : engine_(engine) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    log::line(std::string("content not watched: ") + std::strerror(errno));
    return;
  }
  watchTree("");
  if (dirs_.empty()) {
    close(fd_);
    fd_ = -1;
  }
}

ContentWatcher::~ContentWatcher() {
  if (fd_ >= 0) close(fd_);
}

void ContentWatcher::watchTree(const std::string& rel) {
  fs::path dir =
      rel.empty() ? fs::path(engine_.contentDir()) : fs::path(engine_.contentDir()) / rel;
  int wd = inotify_add_watch(fd_, dir.c_str(), kMask);
  if (wd < 0) {
    notWatched(rel, std::strerror(errno));
    return;
  }
  // A folder reached by a second path (a bind mount, a loop) gets the watch it already has:
  // its events keep the first name, which is the one the loader reads it by.
  if (auto known = dirs_.find(wd); known != dirs_.end()) {
    if (known->second != rel)
      notWatched(rel, "the same folder as " +
                          (known->second.empty() ? "the content folder" : known->second));
    return;
  }
  dirs_[wd] = rel;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name =
        rel.empty() ? e.path().filename().string() : rel + "/" + e.path().filename().string();
    if (!e.is_directory(ec)) continue;
    // A linked folder is another name for one that may be watched already, or one outside
    // the content folder: its edits are not followed.
    if (e.is_symlink(ec))
      notWatched(name, "a link to a folder");
    else
      watchTree(name);
  }
}

void ContentWatcher::notWatched(const std::string& rel, const std::string& why) {
  if (!unwatched_.insert(rel).second) return;  // said once
  log::line("content not watched: " + (rel.empty() ? engine_.contentDir() : rel) + " (" + why +
            ")");
}

void ContentWatcher::readEvents() {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return;  // EAGAIN: nothing more this frame
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      // An overflow event has wd -1, so it must be caught before the lookup below would skip it.
      if (ev->mask & IN_Q_OVERFLOW) {
        overflowed_ = true;
        continue;
      }
      auto dir = dirs_.find(ev->wd);
      if (dir == dirs_.end()) continue;
      if (ev->mask & IN_IGNORED) {
        dirs_.erase(dir);
        continue;
      }
      if (ev->len == 0) continue;
      std::string rel = dir->second.empty() ? std::string(ev->name) : dir->second + "/" + ev->name;
      if (ev->mask & IN_ISDIR) {
        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
          watchTree(rel);
          overflowed_ = true;  // files may have arrived with it
        }
        continue;
      }
      if (endsWith(rel, ".json")) changed_.insert(rel);
    }
  }
}

void ContentWatcher::endOfFrame() {
  if (fd_ < 0) return;
  readEvents();
  if (changed_.empty() && !overflowed_) return;
  // The game asked for another scene this frame: reload that one once it is open.
  if (engine_.sceneRequested() || !engine_.hasScene()) return;

  // Only what the open level is made of matters: its scene file and the templates loaded.
  const std::string sceneFile = engine_.sceneFile(engine_.activeSceneIndex());
  std::string why;
  for (const std::string& rel : changed_) {
    // A template's key is its file name without the five characters of ".json": "balls/red.json"
    // asks for "balls/red". readEvents lets in only names with that ending, so the length cannot
    // fall below zero.
    bool relevant = rel == sceneFile || engine_.prefabLoaded(rel.substr(0, rel.size() - 5));
    if (relevant) why += (why.empty() ? "" : ", ") + rel;
  }
  if (overflowed_) why = "the content folder";
  changed_.clear();
  overflowed_ = false;
  // While a file is broken, any change may be its fix.
  if (why.empty() && error_.empty()) return;

  std::string err;
  if (engine_.reloadOpenScene(&err)) {
    ++reloads_;
    error_.clear();
    log::line("content reloaded: " + sceneFile + (why.empty() ? "" : " (" + why + " changed)"));
    return;
  }
  // Names relative to the content folder, as the designer knows them.
  const std::string prefix = engine_.contentDir() + "/";
  for (size_t p; (p = err.find(prefix)) != std::string::npos;) err.erase(p, prefix.size());
  // Logged when the text differs, so saving the same broken file again adds no line.
  if (err != error_) log::line("content not reloaded, the running scene stays: " + err);
  error_ = err;
}

#else

ContentWatcher::ContentWatcher(Engine& engine) : engine_(engine) {
  log::line("content not watched: this build has no file change notification");
}
ContentWatcher::~ContentWatcher() = default;
void ContentWatcher::watchTree(const std::string&) {}
void ContentWatcher::notWatched(const std::string&, const std::string&) {}
void ContentWatcher::readEvents() {}
void ContentWatcher::endOfFrame() {}

#endif

// Cuts at the first two ": " marks: "a.json: /objects/0: expected x" becomes three lines, and a
// later ": " stays inside the third. With one mark there are two lines; with none the text is
// unchanged.
std::string ContentWatcher::errorLines() const {
  // "FILE: /json/path: expected ..."
  size_t a = error_.find(": ");
  if (a == std::string::npos) return error_;
  size_t b = error_.find(": ", a + 2);
  if (b == std::string::npos) return error_.substr(0, a) + "\n" + error_.substr(a + 2);
  return error_.substr(0, a) + "\n" + error_.substr(a + 2, b - a - 2) + "\n" + error_.substr(b + 2);
}

}  // namespace salvo
