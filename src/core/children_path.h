#pragma once
// Paths compared as written, component by component: repeated separators, "." components and a trailing
// separator do not count; nothing is resolved on the disk. Pure.

#include <filesystem>
#include <string>
#include <vector>

namespace shell::core {

std::vector<std::string> path_components(const std::filesystem::path& path);

// Whether the components of `path` begin with all components of `base`.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base);

// Whether both paths have the same components.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace shell::core
