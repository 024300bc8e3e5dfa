// The page's persistent storage: the data folder is an IndexedDB-backed file system that the
// page script (app/web/page.js) mounts and fills before the game starts. Writes land in
// memory; a sync copies them out to IndexedDB.
#pragma once

#include <cstdint>
#include <string>

namespace salvo::web {

// Copies the data folder out to IndexedDB soon (one copy at a time; a request during a copy
// gets another one after it).
void requestStorageSync();

// A file that is only ever appended to (the events): notices growth, syncs the storage for it,
// and can show the new lines in the browser's console.
class AppendWatch {
 public:
  AppendWatch(std::string file, bool toConsole) : file_(std::move(file)), console_(toConsole) {}
  // Cheap enough for every frame: looks at the file every `everyFrames` calls.
  void poll(int everyFrames = 30);

 private:
  std::string file_;
  bool console_;
  std::uintmax_t seen_ = 0;
  int calls_ = 0;
};

}  // namespace salvo::web
