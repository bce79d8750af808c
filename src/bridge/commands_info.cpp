// app_info, resources and show_notification_test.

#include "bridge/build_text.h"
#include "bridge/command_args.h"
#include "bridge/commands.h"
#include "bridge/reply.h"
#include "bridge/settings_for_page.h"
#include "i18n/translate.h"
#include "prefs/prefs_json.h"
#include "resources/resource_refresh.h"
#include "resources/snapshot_json.h"
#include "state/app_state.h"
#include "ui/notices.h"
#include "updates/update_commands.h"
#include "util/json_text.h"

namespace shell::bridge {

void app_info(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  // `core` refers into the shared state that `state` keeps alive for the rest of this call.
  auto& core = **state;
  // Three snapshots, each under its own lock: not one atomic view.
  const auto settings = settings_for_page(core);
  const auto update = updates::update_progress_command(core.update);
  const bool consent = prefs::prefs_file_snapshot(core.prefs).notify_consent;
  // ordered_json keeps the keys in the reply in the order written here.
  nlohmann::ordered_json info = {
      {"version", app.config().version},
      {"build", std::string(BUILD_TEXT)},
      {"dataDir", util::replace_invalid_utf8(core.core->data_dir.string())},
      {"prefs", json_of(prefs::settings_to_json(settings))},
      {"update", json_of(update)},
      {"notifyConsent", consent},
  };
  reply_value(call, std::move(info));
}

void resources(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  // The refresh returns at once and the reply is built from the current snapshot, so this answer
  // may hold the figures from before that refresh.
  resources::start_resource_refresh(*state);
  reply_value(call, resources::resources_reply(state::resource_snapshot((*state)->monitor)));
}

void show_notification_test(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  // Asking for a test notification counts as consent: notify_consent is saved as true first, and a
  // failed save answers with its error and shows nothing.
  auto saved =
      prefs::update_prefs((*state)->prefs, [](prefs::PrefsFile& file) { file.notify_consent = true; });
  if (!saved) return reply_error(call, saved.error());
  state::Notice notice{.kind = "test",
                       .title = i18n::translate("Уведомления работают"),
                       .body = i18n::translate("Так Brevanto напомнит о сроках и новых делах."),
                       .url = "/app/settings"};
  // The notice is shown on a detached thread holding its own shared pointer to the state, so the
  // reply below does not wait for it.
  std::thread([state = *state, notice = std::move(notice)]() mutable {
    ui::show_test_notice(std::move(state), std::move(notice));
  }).detach();
  // The reply only means consent was saved and the notice was handed off, not that it appeared.
  reply_value(call);
}

}  // namespace shell::bridge
