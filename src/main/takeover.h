#pragma once
// Taking over a stand-alone installation of the core on a first start without a database.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell::state {
struct AppState;
}  // namespace shell::state

namespace shell::main {

struct ImportCheck {
  bool found = false;
  std::int64_t accounts = 0;
  std::int64_t messages = 0;
};

struct ImportResult {
  bool ok = false;
  std::optional<std::string> error;
};

// The first line of `output` that, trimmed, starts with "{" and parses completely as the record.
std::optional<ImportCheck> find_import_check(std::string_view output);
std::optional<ImportResult> find_import_result(std::string_view output);

// Asks the core for a stand-alone installation, offers to take it over and runs the import. Never ends the
// start-up; blocks the start-up thread while dialogs are open and while the import runs.
void run_takeover(const std::shared_ptr<state::AppState>& state);

}  // namespace shell::main
