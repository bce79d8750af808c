#include "core/children_registry.h"

#include <csignal>
#include <cstdlib>

#include "log/log.h"
#include "process/child_gate.h"
#include "util/file_io.h"

namespace shell::core {
namespace {

// Test hook: a test run may ask the shell to die between the start of the named child and its record, as a
// kill at that moment would.
void die_before_record_if_asked(const std::string& name) {
  const char* data_dir = std::getenv("BREVANTO_DESKTOP_DATA_DIR");
  const char* victim = std::getenv("BREVANTO_DESKTOP_TEST_DIE_BEFORE_RECORD");
  if (data_dir != nullptr && *data_dir != '\0' && victim != nullptr && name == victim) std::raise(SIGKILL);
}

}  // namespace

std::string children_pid_text(const std::map<std::string, state::ChildRecord>& registry) {
  std::string text;
  for (const auto& [name, record] : registry)
    text += name + " " + std::to_string(record.pid) + " " + record.exe.string() + "\n";
  return text;
}

void record_child(state::CoreContext& core, const std::string& name,
                  const std::optional<state::ChildRecord>& record) {
  std::lock_guard lock(core.registry_mutex);
  if (record)
    core.registry.insert_or_assign(name, *record);
  else
    core.registry.erase(name);
  // Written under the lock so that two changes cannot leave the file in the older state, and replaced whole
  // so that a shell killed in the middle of a write (or a full disk) still leaves the next start a whole
  // list.
  if (auto written =
          util::replace_whole_file(core.data_dir / "children.pid", children_pid_text(core.registry));
      !written)
    log::write_log_line(core.data_dir, "children.pid не записан: " + written.error());
}

}  // namespace shell::core

namespace shell::core {

std::expected<pid_t, std::string> start_recorded_child(state::CoreContext& core, state::ChildSlot& slot,
                                                       const process::ChildCommand& command,
                                                       const std::filesystem::path& exe) {
  auto child = process::spawn_gated_child(command);
  if (!child) return std::unexpected(child.error());
  die_before_record_if_asked(slot.name);
  slot.pid = child->pid();
  record_child(core, slot.name, state::ChildRecord{child->pid(), exe});
  auto pid = child->release();
  if (!pid) {
    slot.pid.reset();
    record_child(core, slot.name, std::nullopt);
  }
  return pid;
}

}  // namespace shell::core
