// The command side of updates: check_update, install_update, update_progress and skip_version. The work
// itself belongs to the update subsystem (updates/update_commands.h).

#include "bridge/async_task.h"
#include "bridge/command_args.h"
#include "bridge/commands.h"
#include "bridge/reply.h"
#include "state/app_state.h"
#include "updates/update_commands.h"

namespace shell::bridge {

void check_update(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  run_task(std::move(call), [state = *state](platform::PageCall& call) {
    auto checked = updates::check_update_command(*state);
    if (!checked) return reply_error(call, checked.error());
    reply_value(call, json_of(*checked));
  });
}

void install_update(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  // A finished installation restarts the application: only an early end is answered.
  run_task(std::move(call), [state = *state](platform::PageCall& call) {
    if (auto ended = updates::install_update_command(*state)) reply_error(call, std::move(*ended));
  });
}

void update_progress(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  reply_value(call, json_of(updates::update_progress_command((*state)->update)));
}

void skip_version(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  const auto version = text_arg(call, "version");
  if (!version) return reply_error(call, version.error());
  reply_value(call, json_of(updates::skip_version_command(**state, *version)));
}

}  // namespace shell::bridge
