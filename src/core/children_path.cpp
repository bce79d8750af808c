/*
 * Pure lexical path comparison: paths are split into their written components and compared as
 * string lists, and nothing is looked up on the disk.
 */
#include "core/children_path.h"

#include <algorithm>

namespace shell::core {

std::vector<std::string> path_components(const std::filesystem::path& path) {
  std::vector<std::string> components;
  for (const auto& element : path) {
    std::string text = element.string();
    // Example: "/x//y/" yields "/", "x", "y". The doubled separator is not a component, and the
    // empty element after the trailing separator is dropped here.
    if (text.empty() || text == ".") continue;
    components.push_back(std::move(text));
  }
  return components;
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base) {
  const auto whole = path_components(path);
  const auto prefix = path_components(base);
  // The size check keeps std::equal from reading past the end of `whole`. Example: base "/a/b" (3
  // components) against path "/a" (2 components) gives false. Two equal paths count as starting
  // with each other.
  return whole.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_components(a) == path_components(b);
}

}  // namespace shell::core
