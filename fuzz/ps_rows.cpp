// Rows of `ps -axo pid=,ppid=,rss=,time=,comm=`, and the process sample the monitor records from them: the
// same list taken twice, ten seconds apart, with the first row's process as the shell.
#include "resources/ps_rows.h"

#include <chrono>

#include "fuzz_input.h"
#include "resources/samplers.h"
#include "state/monitor_state.h"

using namespace shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const auto rows = resources::parse_ps_rows(text);
  for (const auto& row : rows) (void)resources::is_model_server(row.command);
  (void)resources::parse_ps_time(text);
  (void)resources::split_words(text);
  if (rows.empty()) return 0;
  state::MonitorState monitor;
  const std::chrono::steady_clock::time_point start{};
  const auto no_model = [] { return std::optional<std::uint64_t>(); };
  resources::record_process_sample(monitor, rows, rows.front().pid, start, no_model);
  resources::record_process_sample(monitor, rows, rows.front().pid, start + std::chrono::seconds(10),
                                   no_model);
  return 0;
}
