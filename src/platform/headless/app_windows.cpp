// Windows of the headless model: creation with restored geometry, look-up, events, state persistence.

#include "platform/headless/headless_app.h"
#include "platform/headless/headless_window.h"
#include "platform/headless/menu_json.h"
#include "platform/headless/window_state.h"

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
  WindowGeometry geometry{.width = attributes.width, .height = attributes.height};
  if (const auto file = window_state_file(); !file.empty())
    if (auto stored = load_window_geometry(file, attributes.label)) geometry = *stored;
  nlohmann::json fields = {{"label", attributes.label},
                           {"url", url},
                           {"title", attributes.title},
                           {"width", geometry.width},
                           {"height", geometry.height},
                           {"visible", attributes.visible},
                           {"theme", theme_json(attributes.theme)},
                           {"background", rgba_json(attributes.background)},
                           {"transparent", attributes.transparent},
                           {"page_scripts", attributes.page_scripts.size()}};
  auto window = std::make_shared<HeadlessWindow>(*this, std::move(attributes), url, geometry);
  {
    std::lock_guard lock(model_mutex_);
    if (windows_.contains(window->label()))
      return std::unexpected("a window labelled " + window->label() + " exists");
    windows_[window->label()] = window;
  }
  trace_.record("window.create", fields);
  return window;
}

std::shared_ptr<Window> HeadlessApp::window(const std::string& label) const {
  std::lock_guard lock(model_mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void HeadlessApp::post_window_event(std::shared_ptr<HeadlessWindow> window, WindowEventKind kind) {
  loop_.post([this, window = std::move(window), kind] {
    WindowEvent event{.kind = kind};
    if (auto window_event = handler(&Handlers::window_event)) window_event(*this, *window, event);
  });
}

bool HeadlessApp::deliver_close_request(HeadlessWindow& window) {
  bool prevented = false;
  WindowEvent event{.kind = WindowEventKind::close_requested,
                    .prevent_close = [&prevented] { prevented = true; }};
  if (auto window_event = handler(&Handlers::window_event)) window_event(*this, window, event);
  return prevented;
}

void HeadlessApp::save_window_state() {
  const auto file = window_state_file();
  if (file.empty()) return;
  std::map<std::string, WindowGeometry> geometries;
  {
    std::lock_guard lock(model_mutex_);
    for (const auto& [label, window] : windows_) geometries[label] = window->geometry();
  }
  if (!geometries.empty()) save_window_geometries(file, geometries);
}

}  // namespace shell::platform::headless
