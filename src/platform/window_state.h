#pragma once
// Window-state persistence: per window label, the size, position, maximised, full-screen and decoration
// state kept in one JSON file. Visibility is never kept.

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/app.h"

namespace shell::platform {

struct WindowGeometry {
  double width = 0, height = 0;
  double x = 0, y = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool operator==(const WindowGeometry&) const = default;
};

// The stored geometry of `label`; none when the file, the entry or one of its fields is missing or invalid.
std::optional<WindowGeometry> load_window_geometry(const std::filesystem::path& file,
                                                   const std::string& label);
// The geometry a new window starts with: the stored one of its label, else its attributes' size.
WindowGeometry initial_geometry(const std::filesystem::path& file, const WindowAttributes& attributes);
// The trace's and control socket's picture of a window being created at `url` with `geometry`.
nlohmann::json window_create_json(const WindowAttributes& attributes, const std::string& url,
                                  const WindowGeometry& geometry);
// Stores these windows, keeping the entries of other labels; replaces the file atomically. Errors are
// dropped: the state is a convenience.
void save_window_geometries(const std::filesystem::path& file,
                            const std::map<std::string, WindowGeometry>& windows);

}  // namespace shell::platform
