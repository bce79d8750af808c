/*
 * Runs Shortcuts intents by passing an action and an argument to the shell's C entry point on a
 * bounded worker pool. run queues one work item and blocks on a future. perform_intent resolves
 * the parameter before calling run and shapes the answer. run_intent finds the intent by its
 * action, turns away unknown screens, and flattens the result into one text.
 */
#include "shortcuts/perform.h"

#include <future>
#include <memory>

#include "shortcuts/screen.h"
#include "shortcuts/seam.h"
#include "util/worker_pool.h"

namespace shell::shortcuts {

namespace {

// Never destroyed: its workers may still be inside a long intent when the process exits.
util::WorkerPool& intent_queue() {
  // The pool is allocated and never freed, so no destructor has to join its workers at exit; the
  // static initialiser builds it once, on first use.
  static auto* const queue = new util::WorkerPool(INTENT_WORKERS, INTENT_QUEUE_LIMIT);
  return *queue;
}

}  // namespace

std::expected<std::string, std::string> run(std::string_view action, std::string_view argument) {
  // The promise is shared because both this frame and the copy of the lambda held by the pool use
  // it. The strings are copied because the views may not outlive the queued work.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto answer = promise->get_future();
  const bool queued =
      intent_queue().try_submit([promise, action = std::string(action), argument = std::string(argument)] {
        char* text = brevanto_intent_run(action.c_str(), argument.c_str());
        std::string copy = text ? std::string(text) : std::string();
        brevanto_intent_free(text);
        promise->set_value(std::move(copy));
      });
  if (!queued) return std::unexpected(std::string(QUEUE_FULL));
  return answer.get();
}

std::expected<IntentResult, std::string> perform_intent(const IntentType& intent,
                                                        const std::optional<std::string>& parameter) {
  std::string argument;
  if (intent.parameter) {
    const auto& p = *intent.parameter;
    // The value is taken in this order: the given value, then the default, then the question. A
    // parameter with neither a default nor a dialog runs with an empty argument.
    if (parameter)
      argument = *parameter;
    else if (p.default_value)
      argument = *p.default_value;
    else if (p.request_value_dialog)
      return IntentResult{.value = std::nullopt, .dialog = std::string(*p.request_value_dialog)};
  }
  auto answer = run(intent.action, argument);
  if (!answer) return std::unexpected(answer.error());
  // The intents that do not answer give an empty result, even when the shell answered.
  if (!intent.answers) return IntentResult{};
  return IntentResult{.value = *answer, .dialog = *answer};
}

std::expected<std::string, std::string> run_intent(std::string_view action,
                                                   const std::optional<std::string>& argument) {
  const IntentType* intent = intent_for_action(action);
  // An unknown action gives the empty text, not an error.
  if (!intent) return {};
  // Only a BrevantoScreen parameter is checked; a search query passes any text. Example: action
  // "open" with argument "inbox" returns empty without calling the shell.
  if (intent->parameter && intent->parameter->type == "BrevantoScreen" && argument &&
      !screen_from_raw(*argument))
    return {};
  const auto result = perform_intent(*intent, argument);
  if (!result) return std::unexpected(result.error());
  return result->value ? *result->value : result->dialog.value_or(std::string());
}

}  // namespace shell::shortcuts
