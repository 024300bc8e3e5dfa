// The preferences store: integers under text keys, kept between runs.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace salvo {

class PrefsStore {
 public:
  virtual ~PrefsStore() = default;
  virtual int getInt(const std::string& key, int fallback) = 0;
  virtual bool hasKey(const std::string& key) = 0;
  // Pending until save().
  virtual void setInt(const std::string& key, int value) = 0;
  // Writes the pending values in one transaction; false (with one log line) on failure.
  virtual bool save() = 0;
  virtual void deleteAll() = 0;
  // Every stored key with its value, pending writes included.
  virtual std::map<std::string, int> all() = 0;
};

// SQLite file "prefs.db" in `dataDir`. A damaged or foreign file is moved aside with one log
// line and the store starts empty.
std::unique_ptr<PrefsStore> openSqlitePrefs(const std::string& dataDir);

}  // namespace salvo
