#pragma once
// The start-up page's retry button, taken: the navigation filter raises `state::RETRY_REQUESTED`; whichever
// loop waits for the core's page server (the start-up sequence before the first page, the page-server
// watcher after it) takes it here, so that one press restarts `serve` once, with one log line and one stage.

#include "state/app_state.h"

namespace shell::ui {

// When the retry was asked for (the flag, lowered): logs "serve: «Повторить» — перезапускаю", shows the stage
// "Запускаю…" (work, which hides the button) and starts `serve` again at once (`core::restart_serve_now`);
// true then. False, doing nothing, otherwise. Any thread.
bool take_retry(state::AppState& state);

}  // namespace shell::ui
