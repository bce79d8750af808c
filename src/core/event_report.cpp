#include "core/event_report.h"

#include <memory>
#include <string_view>
#include <thread>

#include "core/core_cli.h"
#include "core/running_commands.h"
#include "log/log.h"
#include "util/json_text.h"
#include "util/text.h"
#include "util/timing.h"

namespace shell::core {
namespace {

void log_failure(const state::CoreContext& core, const std::string& name, std::string_view error) {
  log::write_log_line(core.data_dir, "event " + name + ": " + std::string(error));
}

}  // namespace

bool report_event(std::shared_ptr<const state::CoreContext> core, std::string name, nlohmann::json props) {
  // Counted before the thread starts and until its log line is written, so that the end of the process
  // waits for a report made just before it, not only for a command already started.
  auto running = std::make_unique<RunningCommand>(*core);
  if (!*running) {
    log_failure(*core, name, COMMAND_REFUSED_AT_STOP);
    return false;
  }
  std::thread([core = std::move(core), name = std::move(name), props = std::move(props),
               running = std::move(running)] {
    run_event_command(*core, name, props);
  }).detach();
  return true;
}

void run_event_command(const state::CoreContext& core, const std::string& name, const nlohmann::json& props) {
  // nlohmann's objects keep their keys sorted; texts that are not valid UTF-8 are replaced rather than thrown
  // on.
  const std::string props_json = util::dump_json(props);
  const auto result =
      run_core_cli(core, {"event", name, props_json}, "event", util::EVENT_COMMAND_TIMEOUT, false);
  if (!result) return log_failure(core, name, result.error());
  if (result->code != 0) {
    log::write_log_line(core.data_dir, "event " + name + ": код " + format_exit_code(result->code) + " " +
                                           std::string(util::trim_unicode_whitespace(result->stdout)));
  }
}

}  // namespace shell::core
