// The command side of updates: check_update, install_update, update_progress and skip_version. The work
// itself belongs to the update subsystem, reached through pref_effects.h.

#include "bridge/async_task.h"
#include "bridge/command_args.h"
#include "bridge/commands.h"
#include "bridge/pref_effects.h"
#include "bridge/reply.h"
#include "bridge/shell_hooks.h"
#include "i18n/translate.h"
#include "log/log.h"
#include "state/app_state.h"
#include "util/text.h"

namespace shell::bridge {
namespace {

nlohmann::json update_reply(main::AppState& state) {
  return nlohmann::json::parse(update_state_json(state).dump());
}

}  // namespace

void check_update(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  run_task([state = *state, call = std::move(call)]() mutable {
    auto checked = check_for_update(state);
    if (!checked) {
      main::write_log_line(state->core->data_dir, "update: " + checked.error());
      return reply_error(
          call, i18n::translate("Не получилось проверить обновления. Проверьте подключение к интернету."));
    }
    reply_value(call, nlohmann::json::parse(checked->dump()));
  });
}

void install_update(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  // A finished installation restarts the application: only an early end is answered.
  run_task([state = *state, call = std::move(call)]() mutable {
    reply_error(call, install_pending_update(state));
  });
}

void update_progress(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  reply_value(call, update_reply(**state));
}

void skip_version(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  const auto version = text_arg(call, "version");
  if (!version) return reply_error(call, version.error());
  auto& core = **state;
  const std::string trimmed(util::trim_unicode_whitespace(*version));
  const auto skipped = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  // Not logged, not replied: the skip holds for this run all the same.
  (void)prefs::update_prefs(core.prefs, [&](prefs::PrefsFile& file) { file.skipped_version = skipped; });
  if (skipped) {
    {
      std::lock_guard lock(core.update.downloaded_mutex);
      if (core.update.downloaded && core.update.downloaded->version == trimmed)
        core.update.downloaded.reset();
    }
    if (const auto& report = shell_hooks().report_event)
      report(core, "update", {{"action", "skipped"}, {"to_version", trimmed}});
  }
  {
    std::lock_guard lock(core.update.page_mutex);
    core.update.page.skipped = skipped;
  }
  main::write_log_line(core.core->data_dir, "update: пропустить " + *version);
  offer_update(core);
  reply_value(call, update_reply(core));
}

}  // namespace shell::bridge
