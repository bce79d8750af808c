// Windows of the headless model: creation with restored geometry, and the window controls of the tests.

#include "platform/headless/headless_app.h"
#include "platform/headless/headless_window.h"
#include "platform/window_state.h"

namespace shell::platform::headless {

// The geometry and trace fields are taken before the attributes move into the window; if
// add_window refuses the window, its error is returned and the new window is dropped.
std::expected<std::shared_ptr<Window>, std::string> HeadlessApp::do_create_window(WindowAttributes attributes,
                                                                                  const std::string& url) {
  const WindowGeometry geometry = initial_geometry_of(attributes);
  const nlohmann::json fields = window_create_json(attributes, url, geometry);
  auto window = std::make_shared<HeadlessWindow>(*this, std::move(attributes), url, geometry);
  if (auto added = add_window(window, fields); !added) return std::unexpected(added.error());
  return window;
}

WindowGeometry HeadlessApp::do_window_geometry(const Window& window) const {
  // The downcast relies on the windows of this app coming from do_create_window, which makes a
  // HeadlessWindow; the casts below rely on the same.
  return static_cast<const HeadlessWindow&>(window).geometry();
}

nlohmann::json HeadlessApp::window_state(Window& window) {
  return static_cast<HeadlessWindow&>(window).state_json();
}

// Maps each test control event to the model call that the control socket's window op also uses.
void HeadlessApp::window_event(Window& window, control::WindowEvent event) {
  auto& model = static_cast<HeadlessWindow&>(window);
  switch (event) {
    case control::WindowEvent::close:
      model.close_requested();
      break;
    case control::WindowEvent::focus:
      model.focus_changed(true);
      break;
    case control::WindowEvent::blur:
      model.focus_changed(false);
      break;
    case control::WindowEvent::minimize:
      model.minimized_now();
      break;
  }
}

bool HeadlessApp::navigate(Window& window, const std::string& url) {
  return static_cast<HeadlessWindow&>(window).navigate_now(url);
}

}  // namespace shell::platform::headless
