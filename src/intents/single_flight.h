#pragma once
// One run of a question at a time for each key: a caller that asks while the same question runs waits for
// that run and receives its answer instead of starting another.

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace shell::intents {

class SingleFlight {
 public:
  // The answer of `ask` for `key`: from the run in progress for the key when there is one, else from a new
  // run of `ask` on the calling thread. Any thread; blocks as long as the run does. An exception of `ask`
  // reaches every caller of that run.
  std::string run(const std::string& key, const std::function<std::string()>& ask);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_future<std::string>> running_;  // guarded by mutex_
};

}  // namespace shell::intents
