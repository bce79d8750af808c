#pragma once
// The intent method on the session bus, for a desktop's custom shortcut: the application's identifier as
// the bus name, an object path made of it, and one method on the interface "<identifier>.Intents":
//
//     Run(s action, s argument) → (s answer)
//
// Each call runs on a worker of a small pool (an intent may block for long); the method returns the answer
// when the runner does. A call that finds INTENT_BUS_WORKERS busy and INTENT_BUS_QUEUE_LIMIT calls waiting is
// refused at once with the D-Bus error org.freedesktop.DBus.Error.LimitsExceeded. A bus argument is always a
// text; the empty text stands for "no argument". GIO only: the service lives on the thread-default main
// context of the thread that starts it.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace shell::platform::linux {

inline constexpr std::size_t INTENT_BUS_WORKERS = 8;
inline constexpr std::size_t INTENT_BUS_QUEUE_LIMIT = 64;

// One intent: its answer, or a failure text that the caller receives as a D-Bus error. Called on a worker
// of the bus's pool, never the main loop's; it may block.
using IntentRunner = std::function<std::expected<std::string, std::string>(
    const std::string& action, const std::optional<std::string>& argument)>;

struct IntentBusNames {
  std::string bus_name;     // the identifier itself
  std::string object_path;  // "/" + the identifier with "/" for "." (and "_" for a "-")
  std::string interface;    // the identifier + ".Intents"
};

// The names under `identifier`; fails when it is no well-known bus name.
std::expected<IntentBusNames, std::string> intent_bus_names(const std::string& identifier);

class IntentBus {
 public:
  // Asks the session bus for the identifier's name and serves the method once the bus connection is up.
  // Fails at once only for an identifier that makes no names; a name that cannot be owned (no session bus,
  // another owner) is reported on standard error when the bus says so, and the service stays absent.
  static std::expected<std::unique_ptr<IntentBus>, std::string> start(const std::string& identifier,
                                                                      IntentRunner runner);
  // Gives the name back and removes the object; calls already running still return their answers.
  ~IntentBus();
  IntentBus(const IntentBus&) = delete;
  IntentBus& operator=(const IntentBus&) = delete;

  struct State;

 private:
  explicit IntentBus(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace shell::platform::linux
