#pragma once
// The one guard of every opener: a target that is empty or starts with "-" (which an opener would read as an
// option) is refused. Any thread.

#include <expected>
#include <string>

namespace shell::platform {

// Fails with "refusing to open \"<target>\"" for such a target.
inline std::expected<void, std::string> check_open_target(const std::string& target) {
  if (target.empty() || target.front() == '-') return std::unexpected("refusing to open \"" + target + "\"");
  return {};
}

}  // namespace shell::platform
