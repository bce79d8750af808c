/*
 * Runs a StopPlan against any StopTargets on an injectable clock. GroupTargets treats each pid as
 * a process group, checking it with group_exists and signalling it with signal_group unless a
 * SignalOne is given.
 */
#include "process/stop_plan.h"

#include <algorithm>

#include "process/child_process.h"

namespace shell::process {

StopEnd run_stop_plan(const StopPlan& plan, StopTargets& targets, util::Clock& clock) {
  if (plan.first_signal) targets.send(*plan.first_signal, SignalTo::every_target);
  std::optional<util::Clock::time_point> deadline;
  // The deadline starts after the first signal; without a grace it stays empty and the loop waits
  // as long as targets run.
  if (plan.grace) deadline = clock.now() + *plan.grace;
  for (;;) {
    if (!targets.any_running()) return StopEnd::ended;
    if (deadline && clock.now() >= *deadline) {
      targets.send(plan.last_signal, SignalTo::running_targets);
      return StopEnd::last_signal;
    }
    clock.sleep_for(plan.poll_step);
  }
}

GroupTargets::GroupTargets(std::vector<pid_t> groups, SignalOne signal_one)
    : groups_(std::move(groups)), signal_one_(std::move(signal_one)) {}

bool GroupTargets::any_running() { return std::ranges::any_of(groups_, group_exists); }

void GroupTargets::send(int signal, SignalTo to) {
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (to == SignalTo::running_targets && !group_exists(groups_[i])) continue;
    if (signal_one_)
      signal_one_(i, signal);
    else
      signal_group(groups_[i], signal);
  }
}

}  // namespace shell::process
