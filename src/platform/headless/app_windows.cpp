// Windows of the headless model: creation with restored geometry, state persistence.

#include "platform/headless/headless_app.h"
#include "platform/headless/headless_window.h"
#include "platform/page_url.h"
#include "platform/menu_json.h"
#include "platform/window_state.h"

namespace shell::platform::headless {

std::filesystem::path HeadlessApp::window_state_file() const {
  if (services_.window_state_file) return *services_.window_state_file;
  auto data = app_data_dir();
  return data ? *data / ".window-state.json" : std::filesystem::path();
}

std::expected<std::shared_ptr<Window>, std::string> HeadlessApp::create_window(WindowAttributes attributes) {
  if (attributes.label.empty()) return std::unexpected("a window needs a label");
  const std::string url = resolve_page_url(attributes.url, {});
  if (url.empty()) return std::unexpected("invalid window url: " + attributes.url);
  const WindowGeometry geometry = initial_geometry(window_state_file(), attributes);
  const nlohmann::json fields = window_create_json(attributes, url, geometry);
  auto window = std::make_shared<HeadlessWindow>(*this, std::move(attributes), url, geometry);
  if (auto added = register_window(window); !added) return std::unexpected(added.error());
  trace_.record("window.create", fields);
  return window;
}

void HeadlessApp::save_window_state() {
  const auto file = window_state_file();
  if (file.empty()) return;
  std::map<std::string, WindowGeometry> geometries;
  for (const auto& [label, window] : windows())
    geometries[label] = std::static_pointer_cast<HeadlessWindow>(window)->geometry();
  if (!geometries.empty()) save_window_geometries(file, geometries);
}

}  // namespace shell::platform::headless
