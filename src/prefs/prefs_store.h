#pragma once
// The preferences of the running application: the path of app-prefs.json and the record it holds, shared by
// every thread through AppState. Readers take a copy under the lock; a change is made, written and renamed
// under it, so two saves never interleave and a reader never sees half a change.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "prefs/settings.h"

namespace shell::prefs {

class PrefsStore {
 public:
  PrefsStore(std::filesystem::path path, PrefsFile file) : path_(std::move(path)), file_(std::move(file)) {}
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  // The full path of app-prefs.json; fixed for the run.
  const std::filesystem::path& path() const { return path_; }

 private:
  friend PrefsFile prefs_file_snapshot(const PrefsStore& store);
  friend Settings settings_snapshot(const PrefsStore& store);
  friend std::expected<void, std::string> update_prefs(PrefsStore& store,
                                                       const std::function<void(PrefsFile&)>& change);

  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  PrefsFile file_;  // guarded by mutex_
};

// Reads and parses app-prefs.json. Never fails: a file that is missing, unreadable, not UTF-8 or refused by
// the parser gives the defaults (no optional texts, no consent, no failures). Nothing is logged and the file
// is left as it is. Called once by setup.
PrefsFile load_prefs(const std::filesystem::path& path);

// Copies of the whole record and of its user part, taken under the lock. Any thread.
PrefsFile prefs_file_snapshot(const PrefsStore& store);
Settings settings_snapshot(const PrefsStore& store);

// Applies `change` to the record and saves it: the pretty form plus "\n" is written to app-prefs.json.tmp
// beside the file, flushed to disk and renamed over app-prefs.json, all under the lock. On failure returns
// the system's text ("… (os error N)") of the failed step; the change stays in memory, and a written
// temporary file stays on disk. Nothing is retried or logged. Any thread; `change` must not touch the store
// itself.
std::expected<void, std::string> update_prefs(PrefsStore& store,
                                              const std::function<void(PrefsFile&)>& change);

// `update_prefs` adding 1 to updateFailures (saturating), and setting it to 0.
std::expected<void, std::string> record_update_failure(PrefsStore& store);
std::expected<void, std::string> reset_update_failures(PrefsStore& store);

}  // namespace shell::prefs
