#pragma once
// The program's entry: the intent self-check, or the application assembled and run.

#include <filesystem>
#include <optional>

namespace shell::main {

// The value of BREVANTO_DESKTOP_DATA_DIR when set and not empty (taken as raw bytes), else none.
std::optional<std::filesystem::path> data_dir_override();

// Never returns: the process ends inside it.
[[noreturn]] void app_main(int argc, char** argv);

}  // namespace shell::main
