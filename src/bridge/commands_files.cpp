// pick_file, pick_folder and open_ics.

#include <filesystem>
#include <optional>

#include "bridge/async_task.h"
#include "bridge/command_args.h"
#include "bridge/commands.h"
#include "bridge/event_file.h"
#include "bridge/open_rules.h"
#include "bridge/reply.h"
#include "i18n/translate.h"
#include "state/app_state.h"
#include "ui/open_with_system.h"
#include "util/json_text.h"

namespace shell::bridge {
namespace {

namespace fs = std::filesystem;

// Maps the page's `kind` to a dialog filter: "mail" gives three mailbox extensions and "backup"
// one backup extension. Any other kind yields none, and pick_file refuses the call before a dialog
// opens.
std::optional<platform::PickDialog> file_filter(const std::string& kind) {
  if (kind == "mail")
    return platform::PickDialog{.extensions = {"mbox", "mbx", "eml"}, .filter_name = "mbox, eml"};
  if (kind == "backup") return platform::PickDialog{.extensions = {"bvbackup"}, .filter_name = "Brevanto"};
  return std::nullopt;
}

// Shows `dialog` and answers with the chosen local path, null when the user cancelled, or the dialog's
// failure. Runs on a task of its own: the dialog blocks it until the user answers.
void run_pick(std::shared_ptr<state::AppState> state, platform::PickDialog dialog, platform::PageCall call) {
  // The state is captured by shared pointer, so it stays alive while the task waits on the user;
  // the dialog is moved into the task.
  run_task(std::move(call), [state = std::move(state), dialog = std::move(dialog)](platform::PageCall& call) {
    std::optional<fs::path> chosen;
    try {
      chosen = state->app.pick_dialog(dialog);
    } catch (const std::exception& error) {
      return reply_error(call, std::string("the dialog failed: ") + error.what());
    }
    // A relative path is answered like a cancellation, with null.
    if (!chosen || !chosen->is_absolute()) return reply_value(call);
    // Invalid UTF-8 in the path is replaced before it goes into the JSON reply.
    reply_value(call, util::replace_invalid_utf8(chosen->string()));
  });
}

}  // namespace

void pick_file(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  const auto kind = text_arg(call, "kind");
  if (!kind) return reply_error(call, kind.error());
  auto dialog = file_filter(*kind);
  if (!dialog) return reply_error(call, i18n::translate("Не получилось открыть папку"));
  // Only this step leaves the calling thread; every earlier failure has already been answered at
  // once.
  run_pick(std::move(*state), std::move(*dialog), std::move(call));
}

void pick_folder(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  // Folders get no filter: the dialog is built with only `folder` set.
  run_pick(std::move(*state), platform::PickDialog{.folder = true}, std::move(call));
}

void open_ics(platform::App& app, platform::PageCall call) {
  const auto name = text_arg(call, "name");
  if (!name) return reply_error(call, name.error());
  const auto content = text_arg(call, "content");
  if (!content) return reply_error(call, content.error());
  // A bad name, bad content and a failing opener all answer with this same translated text.
  const auto failure = [] { return i18n::translate("Не получилось открыть событие"); };
  const auto file_name = ics_file_name(*name);
  // Both inputs are checked before the state is looked up or anything is written, e.g. "party.ics"
  // passes as "party.ics" while "../x" is refused.
  if (!file_name || !ics_content_valid(*content)) return reply_error(call, failure());
  const auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  // The file goes into the user's own event folder, preferring the runtime directory; a write
  // failure answers with the system's error text.
  const auto path = write_event_file(event_folder((*state)->core->data_dir), *file_name, *content);
  if (!path) return reply_error(call, path.error());
  if (!ui::open_with_system(app, path->string())) return reply_error(call, failure());
  reply_value(call);
}

}  // namespace shell::bridge
