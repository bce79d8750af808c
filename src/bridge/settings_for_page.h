#pragma once
// The settings as the page sees them.

#include <expected>
#include <functional>
#include <string>

#include "prefs/settings.h"

namespace shell::state {
struct AppState;
}

namespace shell::bridge {

// `settings_snapshot` of the state's store with `autostart` replaced by the login item's live state. The
// stored value stays when the login item cannot be read, and always in a test run. Any thread.
prefs::Settings settings_for_page(state::AppState& state);

// The rule behind `settings_for_page`: `stored` with `autostart` from `login_item` unless `test_run` is set
// or it reports an error. `login_item` is not asked in a test run.
prefs::Settings with_login_item(prefs::Settings stored, bool test_run,
                                const std::function<std::expected<bool, std::string>()>& login_item);

}  // namespace shell::bridge
