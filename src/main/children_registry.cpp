#include "main/children_registry.h"

#include "util/file_io.h"

namespace shell::main {

std::string children_pid_text(const std::map<std::string, ChildRecord>& registry) {
  std::string text;
  for (const auto& [name, record] : registry)
    text += name + " " + std::to_string(record.pid) + " " + record.exe.string() + "\n";
  return text;
}

void record_child(CoreContext& core, const std::string& name, const std::optional<ChildRecord>& record) {
  std::lock_guard lock(core.registry_mutex);
  if (record)
    core.registry.insert_or_assign(name, *record);
  else
    core.registry.erase(name);
  // Written under the lock so that two changes cannot leave the file in the older state.
  [[maybe_unused]] const auto written =
      util::write_whole_file(core.data_dir / "children.pid", children_pid_text(core.registry));
}

}  // namespace shell::main
