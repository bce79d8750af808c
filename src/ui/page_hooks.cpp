/*
 * Builds JavaScript calls to the start-up page's hooks and evaluates them in window "main". Stage
 * calls go through send_stage, which stores the exact script as latest_stage under its mutex
 * before evaluating it, so resend_latest_stage can replay it unchanged. Work-box and upgrade calls
 * are not stored. Every inserted value passes through script_json.
 */
#include "ui/page_hooks.h"

#include <algorithm>
#include <mutex>

#include "i18n/translate.h"
#include "platform/permissions.h"
#include "state/app_state.h"
#include "ui/window_control.h"
#include "util/json_text.h"

namespace shell::ui {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void eval_in_main(platform::App& app, const std::string& script) {
  if (const auto window = app.window(MAIN_WINDOW_LABEL)) (void)window->eval(script);
}

// Keeps `script` as the latest stage, then sends it.
void send_stage(platform::App& app, platform::Window& window, const std::string& script) {
  // Before setup has stored the state, the stage is still sent but not kept for resending.
  if (const auto state = state::app_state(app)) {
    std::lock_guard lock(state->latest_stage_mutex);
    state->latest_stage = script;
  }
  (void)window.eval(script);
}

}  // namespace

std::string script_json(const nlohmann::json& value) {
  std::string text = util::dump_json(value);
  // Valid in JSON, but line terminators inside string literals of older JavaScript engines.
  replace_all(text, "\u2028", "\\u2028");
  replace_all(text, "\u2029", "\\u2029");
  return text;
}

constexpr std::string_view PORT_ERROR_STAGE =
    "Страница Brevanto не отвечает. Нажмите «Попробовать снова» или перезапустите приложение; если не "
    "поможет — "
    "«Справка → Сообщить о проблеме».";

void send_retry_error_stage(platform::App& app, const std::string& text) {
  const auto window = app.window(MAIN_WINDOW_LABEL);
  if (!window) return;
  // The third argument adds the retry button; show_stage passes only text and kind.
  send_stage(app, *window,
             "window.bvStage && window.bvStage(" + script_json(text) + ", \"error\", " +
                 script_json(i18n::translate("Попробовать снова")) + ");");
}

void show_retry_error_stage(platform::App& app, const std::string& text) {
  send_retry_error_stage(app, text);
  if (const auto window = app.window(MAIN_WINDOW_LABEL)) (void)window->show();
}

void send_port_error_stage(platform::App& app) {
  send_retry_error_stage(app, i18n::translate(PORT_ERROR_STAGE));
}

void show_port_error_stage(platform::App& app) {
  show_retry_error_stage(app, i18n::translate(PORT_ERROR_STAGE));
}

void show_stage(platform::App& app, std::string_view text, std::string_view kind) {
  const auto window = app.window(MAIN_WINDOW_LABEL);
  if (!window) return;
  send_stage(app, *window,
             "window.bvStage && window.bvStage(" + script_json(std::string(text)) + ", " +
                 script_json(std::string(kind)) + ");");
  // Only an error stage brings the window forward; a "work" stage leaves it shown or hidden.
  if (kind == "error") (void)window->show();
}

std::string stage_keeper_script() {
  return "if (location.href.indexOf(" + script_json(std::string(platform::LOCAL_ORIGIN) + "/") +
         ") === 0 && !window.bvStage) window.bvStage = function () {"
         " window.bvStageSent = Array.prototype.slice.call(arguments); };";
}

void resend_latest_stage(platform::App& app) {
  const auto state = state::app_state(app);
  if (!state) return;
  std::string script;
  {
    std::lock_guard lock(state->latest_stage_mutex);
    script = state->latest_stage;
  }
  // An empty script means no stage has been sent yet.
  if (!script.empty()) eval_in_main(app, script);
}

void show_work(platform::App& app, const nlohmann::json& value) {
  eval_in_main(app, "window.bvWork && window.bvWork(" + script_json(value) + ");");
}

void show_upgrade_progress(platform::App& app, std::uint32_t done, std::uint32_t total) {
  // The label names the step under way, capped at total: done=2, total=5 gives step 3; done=5,
  // total=5 gives step 5. The 64-bit sum keeps done+1 from wrapping.
  const std::uint32_t step = std::min<std::uint64_t>(std::uint64_t{done} + 1, total);
  // nlohmann::json keeps object keys sorted.
  const nlohmann::json overlay = {
      {"done", done},
      {"label", i18n::translate_with_args("шаг {i} из {n}",
                                          {{"i", std::to_string(step)}, {"n", std::to_string(total)}})},
      {"note",
       i18n::translate("Brevanto готовит ваши данные к новой версии. Не закрывайте приложение — обычно это "
                       "минута-другая.")},
      {"title", i18n::translate("Обновляю базу")},
      {"total", total},
  };
  show_work(app, overlay);
}

}  // namespace shell::ui
