#pragma once
// Pieces every control operation uses: the reply shapes, the request's members, and the wait for work done
// on the main thread.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace shell::platform {
class App;
}

namespace shell::platform::control {

inline nlohmann::json failure(const std::string& error) { return {{"ok", false}, {"error", error}}; }
inline nlohmann::json ok() { return {{"ok", true}}; }
inline nlohmann::json bad_request() { return failure("bad request"); }

// The string member `key`, or none when it is missing or not a string.
std::optional<std::string> text_member(const nlohmann::json& request, const char* key);
// The array of strings `key`, or none when it is missing or holds anything else.
std::optional<std::vector<std::string>> text_list(const nlohmann::json& request, const char* key);
// The window label a request names ("main" when it names none); none when "window" is not a string.
std::optional<std::string> window_label(const nlohmann::json& request);

// Runs fn on the main loop of `app` and waits for its answer (a failure when the loop has ended or gives no
// answer in time). Any thread but the main one.
nlohmann::json wait_on_main(App& app, std::function<nlohmann::json()> fn);

}  // namespace shell::platform::control
