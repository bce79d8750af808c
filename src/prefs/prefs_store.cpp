/*
 * Loads the preferences once and keeps the record in a PrefsStore whose mutex guards every read
 * and change. Snapshots copy under the lock; update_prefs applies a change, writes a temporary
 * file and renames it over the real one while still holding the lock, so saves never overlap. The
 * update-failure helpers are changes passed through update_prefs.
 */
#include "prefs/prefs_store.h"

#include <cerrno>
#include <cstdio>
#include <limits>

#include "prefs/prefs_json.h"
#include "util/dir_io.h"
#include "util/file_io.h"
#include "util/os_error.h"

namespace shell::prefs {

PrefsFile load_prefs(const std::filesystem::path& path) {
  auto text = util::read_whole_file(path);
  if (!text) return PrefsFile{};
  auto file = parse_prefs_file(*text);
  // A parse error also gives the defaults; its text is dropped.
  return file ? std::move(*file) : PrefsFile{};
}

PrefsFile prefs_file_snapshot(const PrefsStore& store) {
  std::lock_guard lock(store.mutex_);
  return store.file_;
}

Settings settings_snapshot(const PrefsStore& store) {
  std::lock_guard lock(store.mutex_);
  return store.file_.settings;
}

std::expected<void, std::string> update_prefs(PrefsStore& store,
                                              const std::function<void(PrefsFile&)>& change) {
  std::lock_guard lock(store.mutex_);
  // The change is applied first and stays in memory even when a step below fails.
  change(store.file_);
  const std::string text = prefs_file_to_pretty_json(store.file_) + "\n";
  std::filesystem::path temporary = store.path_;
  // On app-prefs.json this gives app-prefs.json.tmp in the same directory, which rename needs to
  // replace the file in one step.
  temporary.replace_extension("json.tmp");
  if (auto written = util::write_whole_file(temporary, text); !written) return written;
  if (std::rename(temporary.c_str(), store.path_.c_str()) != 0)
    return std::unexpected(util::os_error_text(errno));
  // The rename is only durable once the directory's entry is on the disk. The file is in place either way,
  // so a folder that cannot be flushed does not fail the save.
  (void)util::sync_directory(store.path_.parent_path());
  return {};
}

std::expected<void, std::string> record_update_failure(PrefsStore& store) {
  return update_prefs(store, [](PrefsFile& file) {
    // Stops at the uint32 maximum instead of wrapping to 0; the file is still rewritten.
    if (file.update_failures < std::numeric_limits<std::uint32_t>::max()) ++file.update_failures;
  });
}

std::expected<void, std::string> reset_update_failures(PrefsStore& store) {
  return update_prefs(store, [](PrefsFile& file) { file.update_failures = 0; });
}

}  // namespace shell::prefs
