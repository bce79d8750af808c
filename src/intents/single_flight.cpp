/*
 * Deduplicates concurrent runs per key: the first caller publishes a shared future in running_,
 * runs the question itself and fulfils it, while later callers for the key wait on that future.
 */
#include "intents/single_flight.h"

#include <exception>

namespace shell::intents {

std::string SingleFlight::run(const std::string& key, const std::function<std::string()>& ask) {
  std::promise<std::string> answer;
  std::shared_future<std::string> joined;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = running_.find(key); found != running_.end())
      joined = found->second;
    else
      running_.emplace(key, answer.get_future().share());
  }
  if (joined.valid()) return joined.get();
  auto finish = [&] {
    std::lock_guard lock(mutex_);
    running_.erase(key);
  };
  try {
    std::string value = ask();
    // The key is erased before the value is set, so a caller arriving after this point starts a
    // fresh run.
    finish();
    answer.set_value(value);
    return value;
  } catch (...) {
    finish();
    answer.set_exception(std::current_exception());
    throw;
  }
}

}  // namespace shell::intents
