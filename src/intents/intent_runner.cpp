/*
 * Carries out one intent action against the application registered in an IntentApp slot.
 * run_intent_action decodes both texts, then either asks the core a question ("briefing",
 * "waiting") through a shared SingleFlight or opens a UI route ("open", "search"). Both paths
 * first poll the slot until the application is there, for at most the scaled INTENT_WAIT.
 * answer_for_c turns the answer into a malloc'd C string for the seam.
 */
#include "intents/intent_runner.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bridge/app_links.h"
#include "core/core_cli.h"
#include "i18n/translate.h"
#include "intents/single_flight.h"
#include "log/log.h"
#include "shortcuts/seam.h"
#include "state/app_state.h"
#include "ui/open_route.h"
#include "util/json_text.h"
#include "util/text.h"
#include "util/timing.h"

namespace shell::intents {
namespace {

constexpr std::string_view NOT_READY = "Brevanto ещё запускается. Попробуйте через минуту.";
constexpr std::string_view NO_ANSWER = "Brevanto не смог ответить. Откройте Brevanto и попробуйте ещё раз.";
constexpr std::string_view CORE_LABEL = "shortcuts";

// Copies the shared pointer under the slot's lock, so the caller keeps the state alive after the
// lock is released.
std::shared_ptr<state::AppState> registered(state::IntentApp& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.app;
}

// The registered application once `ready` holds for it; null at the deadline. Sleeps on `clock` in steps of
// `step`.
template <typename Ready>
std::shared_ptr<state::AppState> wait_for_app(state::IntentApp& slot, util::Clock& clock,
                                              std::chrono::milliseconds step, Ready ready) {
  // The deadline is fixed once before the loop and the check runs before each sleep, so an
  // application that is already ready returns without sleeping, and one that turns ready during
  // the last step still wins.
  const auto deadline = clock.now() + util::scaled(util::INTENT_WAIT);
  while (true) {
    if (auto app = registered(slot); app && ready(*app)) return app;
    if (clock.now() >= deadline) return nullptr;
    clock.sleep_for(util::scaled(step));
  }
}

std::string ask_core(const state::CoreContext& core, const std::string& action) {
  const auto output =
      core::run_core_cli(core, {"shortcuts", action}, CORE_LABEL, util::INTENT_CORE_TIMEOUT, false);
  if (!output) {
    log::write_log_line(core.data_dir, "intents: shortcuts " + action + ": " + output.error());
    return i18n::translate(NO_ANSWER);
  }
  const auto trimmed = util::trim_unicode_whitespace(output->stdout);
  // A zero exit whose output is only whitespace also counts as no answer, and is logged with its
  // exit code.
  if (output->code == 0 && !trimmed.empty()) return std::string(trimmed);
  log::write_log_line(core.data_dir,
                      "intents: shortcuts " + action + ": код " + core::format_exit_code(output->code));
  return i18n::translate(NO_ANSWER);
}

std::string core_question(state::IntentApp& slot, util::Clock& clock, const std::string& action) {
  auto app = wait_for_app(slot, clock, util::INTENT_CORE_POLL_STEP,
                          [](const state::AppState& state) { return state.page_ready.load(); });
  if (!app) return i18n::translate(NOT_READY);
  // Callers of one question share one core run: a burst of intents starts one core process, not one each.
  // Never destroyed: a question may still run on another thread while the process exits.
  static auto* const questions = new SingleFlight;
  // The lambda captures app and action by reference; it runs on this thread only when this caller
  // starts the run, so those references are still valid.
  return questions->run(action, [&] { return ask_core(*app->core, action); });
}

void opening(state::IntentApp& slot, util::Clock& clock, const std::string& route) {
  auto app =
      wait_for_app(slot, clock, util::INTENT_OPEN_POLL_STEP, [](const state::AppState&) { return true; });
  if (!app) return;
  // The query part may carry what the user searched for: it never reaches the log.
  log::write_log_line(app->core->data_dir, "intents: open " + route.substr(0, route.find('?')));
  ui::open_route(*app, route);
}

std::string decoded(std::optional<std::string_view> text) {
  return text ? util::replace_invalid_utf8(std::string(*text)) : std::string();
}

}  // namespace

std::string run_intent_action(state::IntentApp& slot, std::optional<std::string_view> action_bytes,
                              std::optional<std::string_view> argument_bytes, util::Clock& clock) {
  const std::string action = decoded(action_bytes);
  const std::string argument = decoded(argument_bytes);
  // Any other action, and an "open" whose view has no route, yields an empty answer; the opening
  // actions never return text.
  if (action == "briefing" || action == "waiting") return core_question(slot, clock, action);
  if (action == "open") {
    if (const auto route = bridge::route_for_view(argument)) opening(slot, clock, *route);
    return {};
  }
  if (action == "search") opening(slot, clock, bridge::search_route(argument));
  return {};
}

char* answer_for_c(std::string_view answer) {
  std::string kept;
  kept.reserve(answer.size());
  for (const char c : answer)
    if (c != '\0') kept += c;
  // Allocates the copy without NULs plus its terminator; the C caller releases it with free
  // through brevanto_intent_free.
  auto* out = static_cast<char*>(std::malloc(kept.size() + 1));
  if (!out) std::abort();  // the answer is never null
  std::memcpy(out, kept.c_str(), kept.size() + 1);
  return out;
}

}  // namespace shell::intents
