#include "core/supervisor.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/children_registry.h"
#include "core/core_command.h"
#include "core/event_report.h"
#include "core/supervisor_pause.h"
#include "log/log.h"
#include "process/child_process.h"
#include "util/timing.h"

namespace shell::core {
namespace {

std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Starts the child under the slot's lock, so that stop_children either sees its pid or makes this return
// without a start. None when quitting; otherwise the pid or the error text.
std::optional<std::expected<pid_t, std::string>> start_child(state::ChildSlot& slot,
                                                             state::CoreContext& core) {
  std::lock_guard lock(slot.mutex);
  if (core.quitting.load()) return std::nullopt;
  auto command = build_core_command(core, {slot.name}, slot.name);
  if (!command) return std::unexpected(command.error());
  command->new_process_group = true;
  const auto pid = start_recorded_child(core, slot, *command, core.php);
  if (!pid) return pid;
  if (slot.name == "serve") {
    core.serve_run += 1;
    core.wake.notify();
  }
  log::write_log_line(core.data_dir, slot.name + " start pid=" + std::to_string(*pid));
  return pid;
}

// After the child has ended: empties the slot and the registry entry and signals what the child left in its
// group.
void forget_child(state::ChildSlot& slot, state::CoreContext& core) {
  std::optional<pid_t> pid;
  {
    std::lock_guard lock(slot.mutex);
    pid = std::exchange(slot.pid, std::nullopt);
    // The pages it served lose their rights the moment its end is seen.
    if (slot.name == "serve") core.page_server_run = 0;
  }
  if (slot.name == "serve") core.wake.notify();
  record_child(core, slot.name, std::nullopt);
  if (pid) process::signal_group(*pid, SIGTERM);
}

}  // namespace

void keep_core_process(std::shared_ptr<state::ChildSlot> slot, std::shared_ptr<state::CoreContext> core,
                       util::Clock& clock) {
  auto backoff = util::CHILD_BACKOFF_FIRST;
  for (;;) {
    const auto started_at = clock.now();
    const auto started = start_child(*slot, *core);
    if (!started) return;
    if (!*started) {
      log::write_log_line(core->data_dir, slot->name + " spawn error: " + started->error());
    } else {
      const process::WaitOutcome outcome = process::wait_child(**started);
      forget_child(*slot, *core);
      log::write_log_line(core->data_dir, slot->name + " exit " + process::format_wait_outcome(outcome));
      if (!process::exited_cleanly(outcome) && !core->quitting.load())
        report_event(core, "app_crash", {{"error_code", "E_PROC_" + upper(slot->name) + "_EXIT"}});
    }
    if (core->quitting.load()) return;
    auto pause = pause_after_run(backoff, clock.now() - started_at);
    const PauseEnd end = wait_pause(*core, pause, slot->name == "serve", clock);
    if (end == PauseEnd::quitting) return;
    if (end == PauseEnd::restart) pause = util::CHILD_BACKOFF_FIRST;
    backoff = next_backoff(pause);
  }
}

}  // namespace shell::core
