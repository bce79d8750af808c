#pragma once
// The page commands. Each reads its arguments (the framework's argument error when one is missing or of the
// wrong type), runs, and answers `call` exactly once. Those that run at once answer before they return, on
// the main thread; `pick_file`, `pick_folder`, `check_update` and `install_update` start a task and answer
// when it ends.

#include "platform/app.h"

namespace shell::bridge {

using Command = void (*)(platform::App& app, platform::PageCall call);

// Information (commands_info.cpp).
void app_info(platform::App& app, platform::PageCall call);
void resources(platform::App& app, platform::PageCall call);
void show_notification_test(platform::App& app, platform::PageCall call);

// Updates (commands_update.cpp).
void check_update(platform::App& app, platform::PageCall call);
void install_update(platform::App& app, platform::PageCall call);
void update_progress(platform::App& app, platform::PageCall call);
void skip_version(platform::App& app, platform::PageCall call);

// Handing things to the system (commands_open.cpp).
void open_external(platform::App& app, platform::PageCall call);
void open_folder(platform::App& app, platform::PageCall call);
void open_data_dir(platform::App& app, platform::PageCall call);

// Files (commands_files.cpp).
void pick_file(platform::App& app, platform::PageCall call);
void pick_folder(platform::App& app, platform::PageCall call);
void open_ics(platform::App& app, platform::PageCall call);

// Preferences (set_pref.cpp) and the restart (restart_app.cpp).
void set_pref(platform::App& app, platform::PageCall call);
void restart_app(platform::App& app, platform::PageCall call);

}  // namespace shell::bridge
