#pragma once
// Stopping processes by a plan written as data: a first signal, a wait for them to end, a last signal for
// what is left. The one loop behind stopping the children, the orphans and a one-shot command at its
// time-out.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "util/clock.h"

namespace shell::process {

// How a set of processes is stopped. Durations are real (already scaled).
struct StopPlan {
  std::optional<int> first_signal;                 // sent at once to every target; none: wait only
  std::optional<std::chrono::milliseconds> grace;  // how long they get to end; none: as long as they take
  std::chrono::milliseconds poll_step{};           // how often they are looked at meanwhile
  int last_signal = 0;                             // sent to every target still running after the grace
};

// Which targets a signal goes to.
enum class SignalTo { every_target, running_targets };

// What a plan acts on. Called only on the thread that runs the plan.
class StopTargets {
 public:
  virtual ~StopTargets() = default;
  // Whether any target is still running.
  virtual bool any_running() = 0;
  // Sends `signal` to the targets `to` names.
  virtual void send(int signal, SignalTo to) = 0;
};

// How a plan ended.
enum class StopEnd { ended, last_signal };

// Runs `plan`: the first signal to every target, then looks every poll step whether any still runs, until
// none does (`ended`) or the grace has passed on `clock`, when the last signal goes to the targets still
// running (`last_signal`). Blocks; any thread.
StopEnd run_stop_plan(const StopPlan& plan, StopTargets& targets, util::Clock& clock = util::real_clock());

// Process groups, named by their leaders' pids. `signal_one` sends one signal to one group (by default
// `signal_group`); a caller's own form may also log.
class GroupTargets final : public StopTargets {
 public:
  using SignalOne = std::function<void(std::size_t index, int signal)>;
  explicit GroupTargets(std::vector<pid_t> groups, SignalOne signal_one = {});

  bool any_running() override;
  void send(int signal, SignalTo to) override;

 private:
  std::vector<pid_t> groups_;
  SignalOne signal_one_;
};

}  // namespace shell::process
