#include "shortcuts/perform.h"

#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "shortcuts/screen.h"
#include "shortcuts/seam.h"

namespace shell::shortcuts {

std::string run(std::string_view action, std::string_view argument) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto answer = promise->get_future();
  try {
    std::thread([promise, action = std::string(action), argument = std::string(argument)] {
      char* text = brevanto_intent_run(action.c_str(), argument.c_str());
      std::string copy = text ? std::string(text) : std::string();
      brevanto_intent_free(text);
      promise->set_value(std::move(copy));
    }).detach();
  } catch (const std::system_error&) {
    return {};  // no thread for the work item: the intent answers nothing
  }
  return answer.get();
}

IntentResult perform_intent(const IntentType& intent, const std::optional<std::string>& parameter) {
  std::string argument;
  if (intent.parameter) {
    const auto& p = *intent.parameter;
    if (parameter)
      argument = *parameter;
    else if (p.default_value)
      argument = *p.default_value;
    else if (p.request_value_dialog)
      return {.value = std::nullopt, .dialog = std::string(*p.request_value_dialog)};
  }
  std::string answer = run(intent.action, argument);
  if (!intent.answers) return {};
  return {.value = answer, .dialog = answer};
}

std::string run_intent(std::string_view action, const std::optional<std::string>& argument) {
  const IntentType* intent = intent_for_action(action);
  if (!intent) return {};
  if (intent->parameter && intent->parameter->type == "BrevantoScreen" && argument &&
      !screen_from_raw(*argument))
    return {};
  const auto result = perform_intent(*intent, argument);
  return result.value ? *result.value : result.dialog.value_or(std::string());
}

}  // namespace shell::shortcuts
