/*
 * Turns a raised retry flag into exactly one restart of the core's page server; the flag is
 * lowered atomically, so competing waiting loops cannot both take it.
 */
#include "ui/serve_retry.h"

#include "core/page_server.h"
#include "i18n/translate.h"
#include "log/log.h"
#include "state/statics.h"
#include "ui/page_hooks.h"

namespace shell::ui {

bool take_retry(state::AppState& state) {
  if (!state::RETRY_REQUESTED.exchange(false)) return false;
  auto& core = *state.core;
  log::write_log_line(core.data_dir, "serve: «Повторить» — перезапускаю");
  // The work stage goes up before the restart, so the button is gone while `serve` starts.
  show_stage(state.app, i18n::translate("Запускаю…"), "work");
  core::restart_serve_now(core);
  return true;
}

}  // namespace shell::ui
