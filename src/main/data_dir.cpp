/*
 * Reads the data-directory override from the environment; an unset or empty variable gives none.
 */
#include <cstdlib>

#include "main/entry.h"

namespace shell::main {

std::optional<std::filesystem::path> data_dir_override() {
  const char* value = std::getenv("BREVANTO_DESKTOP_DATA_DIR");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace shell::main
