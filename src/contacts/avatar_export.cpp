/*
 * Runs the contact-photo export in the background. While the preference is on, the loop calls
 * spawn_avatar_export on each tick. spawn claims AVATAR_EXPORT_RUNNING and starts one detached
 * pass. The pass re-reads the preference, exports or clears the photo folder, updates the status
 * file, and then releases the flag.
 */
#include "contacts/avatar_export.h"

#include <system_error>
#include <thread>

#include "contacts/contacts_seam.h"
#include "log/log.h"
#include "prefs/prefs_store.h"
#include "util/file_io.h"
#include "util/json_text.h"
#include "util/timing.h"

namespace shell::contacts {
namespace fs = std::filesystem;

void avatar_export_loop(std::shared_ptr<state::AppState> app, util::Clock& clock) {
  while (true) {
    if (prefs::settings_snapshot(app->prefs).avatars_contacts) spawn_avatar_export(app);
    clock.sleep_for(util::scaled(util::AVATAR_EXPORT_INTERVAL));
  }
}

void spawn_avatar_export(const std::shared_ptr<state::AppState>& app) {
  // exchange returns the previous value: true means a pass already runs, so this call starts none.
  if (AVATAR_EXPORT_RUNNING.exchange(true)) return;
  try {
    std::thread(export_contact_avatars, app).detach();
  } catch (const std::system_error&) {
    AVATAR_EXPORT_RUNNING = false;  // no thread: the next trigger tries again
  }
}

void export_contact_avatars(std::shared_ptr<state::AppState> app) {
  const fs::path data_dir = app->core->data_dir;
  const fs::path folder = data_dir / "avatars";
  const fs::path status = data_dir / "avatars-status.json";
  const std::string text = util::replace_invalid_utf8(folder.string());
  // A path containing NUL cannot pass as a C string, so the pass does nothing but still releases
  // the flag.
  if (text.find('\0') == std::string::npos) {
    // Read again at pass time, so a pass that finds the preference off clears the folder instead.
    if (prefs::settings_snapshot(app->prefs).avatars_contacts) {
      const std::int32_t result = brevanto_contacts_export(text.c_str());
      log::write_log_line(data_dir, "contacts: " + std::to_string(result));
      // Replaced whole: the core, which reads the file at any time, never finds it empty or half written.
      (void)util::replace_whole_file(status, avatar_status_json(result, log::unix_now()));
    } else {
      brevanto_contacts_clear(text.c_str());
      std::error_code ignored;
      fs::remove(status, ignored);
    }
  }
  AVATAR_EXPORT_RUNNING = false;
  app.reset();
}

// For result -1 at 100 this gives {"at":100,"count":0,"denied":true,"failed":false}; negative
// results count as zero photos.
std::string avatar_status_json(std::int32_t result, std::uint64_t at) {
  return "{\"at\":" + std::to_string(at) + ",\"count\":" + std::to_string(result >= 0 ? result : 0) +
         ",\"denied\":" + (result == -1 ? "true" : "false") +
         ",\"failed\":" + (result == -2 ? "true" : "false") + "}";
}

}  // namespace shell::contacts
