/*
 * Offers to take over a stand-alone installation of the core. run_takeover runs the core's
 * install:import command with --check, reads its JSON reply from the output, asks the user in a
 * modal dialog, and on consent runs the import itself. find_reply finds each reply by scanning the
 * output line by line for the first object the given reader accepts. Every failure is logged and
 * the start-up goes on; only a failed import after consent gets an error dialog. An environment
 * variable can name a folder to import from, which both commands receive as --from.
 */
#include "main/takeover.h"

#include <cstdlib>
#include <functional>

#include "core/core_cli.h"
#include "i18n/translate.h"
#include "log/log.h"
#include "state/app_state.h"
#include "ui/page_hooks.h"
#include "util/strict_json.h"
#include "util/text.h"
#include "util/timing.h"

namespace shell::main {
namespace {

template <class Record>
std::optional<Record> find_reply(std::string_view output,
                                 const std::function<std::optional<Record>(const nlohmann::json&)>& read) {
  // Each pass takes one line, and a last line without a newline is taken whole and empties the
  // rest. Lines that do not start with "{", do not parse strictly, are not objects or are refused
  // by the reader are skipped, so other output may surround the reply.
  while (!output.empty()) {
    const auto cut = output.find('\n');
    const auto line = util::trim_unicode_whitespace(output.substr(0, cut));
    output = cut == std::string_view::npos ? std::string_view() : output.substr(cut + 1);
    if (!line.starts_with('{')) continue;
    auto value = util::parse_strict(line);
    if (!value || !value->is_object()) continue;
    if (auto record = read(*value)) return record;
  }
  return std::nullopt;
}

std::optional<std::string> source_folder() {
  const char* value = std::getenv("BREVANTO_DESKTOP_IMPORT_FROM");
  // An unset, empty or non-UTF-8 value counts as no folder.
  if (value == nullptr || *value == '\0' || !util::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> import_args(std::vector<std::string> args, const std::optional<std::string>& from) {
  if (from) args.push_back("--from=" + *from);
  return args;
}

// Offers the takeover; true when the user confirmed.
bool offer_takeover(platform::App& app, const ImportCheck& check) {
  platform::MessageDialog offer;
  offer.kind = platform::DialogKind::info;
  offer.title = i18n::translate("Перенести brevanto в приложение?");
  offer.text = i18n::translate_with_args(
      "На этом Mac уже работает brevanto: ящиков {accounts}, писем {messages}. Перенести всё в приложение — "
      "ящики, письма, выжимки и настройки? Заново ничего скачивать не нужно. Прежняя установка остановится, "
      "её "
      "данные останутся резервной копией.",
      {{"accounts", std::to_string(check.accounts)}, {"messages", std::to_string(check.messages)}});
  offer.buttons = {i18n::translate("Перенести"), i18n::translate("Начать с нуля")};
  const auto answer = app.message_dialog(offer);
  return answer && *answer == 0;
}

// The import's outcome: none on success, else the failure text.
std::optional<std::string> run_import(const state::CoreContext& core,
                                      const std::optional<std::string>& from) {
  // Unlike the check, the import runs with no time-out passed.
  auto run = core::run_core_cli(core, import_args({"install:import"}, from), "import", std::nullopt, true);
  if (!run) return run.error();
  const auto result = find_import_result(run->stdout);
  if (!result) return "код " + core::format_exit_code(run->code) + ", ответ не разобран";
  // Success needs both ok and exit status 0; otherwise a reported error comes before the bare exit
  // code. Example: ok true with a non-zero exit and no error gives "код " followed by that code.
  if (result->ok && run->code == 0) return std::nullopt;
  if (result->error) return *result->error;
  return "код " + core::format_exit_code(run->code);
}

void show_import_failure(platform::App& app) {
  platform::MessageDialog failure;
  failure.kind = platform::DialogKind::error;
  failure.title = i18n::translate("Перенос не удался");
  failure.text = i18n::translate(
      "Перенести прежнюю установку не получилось. Brevanto начнёт с нуля, прежние данные остались на месте.");
  // No custom label: the dialog's own OK button, which the system shows in the user's language.
  (void)app.message_dialog(failure);
}

}  // namespace

std::optional<ImportCheck> find_import_check(std::string_view output) {
  return find_reply<ImportCheck>(output, [](const nlohmann::json& value) -> std::optional<ImportCheck> {
    const auto found = util::required_field(value, "found", util::json_bool);
    // found must be present, while accounts and messages default to 0 when absent; a field the
    // readers refuse makes this line no reply, and the search goes on.
    const auto any_int = util::int_reader(INT64_MIN, INT64_MAX);
    const auto accounts = util::field(value, "accounts", any_int, std::int64_t{0});
    const auto messages = util::field(value, "messages", any_int, std::int64_t{0});
    if (!found || !accounts || !messages) return std::nullopt;
    return ImportCheck{*found, *accounts, *messages};
  });
}

std::optional<ImportResult> find_import_result(std::string_view output) {
  return find_reply<ImportResult>(output, [](const nlohmann::json& value) -> std::optional<ImportResult> {
    const auto ok = util::required_field(value, "ok", util::json_bool);
    const nlohmann::json* error = util::json_member(value, "error");
    if (!ok) return std::nullopt;
    ImportResult result{*ok, std::nullopt};
    // A missing or null error leaves none; an error that is not a string makes the whole line no
    // reply.
    if (error != nullptr && !error->is_null()) {
      auto text = util::json_string(*error);
      if (!text) return std::nullopt;
      result.error = *text;
    }
    return result;
  });
}

void run_takeover(const std::shared_ptr<state::AppState>& state) {
  const auto& data_dir = state->core->data_dir;
  const auto from = source_folder();
  // Test runs try the takeover only when a source folder is named.
  if (state->test_run && !from) return;
  auto check_run = core::run_core_cli(*state->core, import_args({"install:import", "--check"}, from),
                                      "import", util::IMPORT_CHECK_TIMEOUT, true);
  if (!check_run) {
    log::write_log_line(data_dir, "import check: " + check_run.error());
    return;
  }
  if (check_run->code != 0) {
    log::write_log_line(data_dir, "import check: код " + core::format_exit_code(check_run->code));
    return;
  }
  const auto check = find_import_check(check_run->stdout);
  // Output with no readable reply ends the takeover without a log line.
  if (!check) return;
  log::write_log_line(data_dir, "import check: found=" + std::string(check->found ? "true" : "false") +
                                    " accounts=" + std::to_string(check->accounts) +
                                    " messages=" + std::to_string(check->messages));
  // A found installation with no accounts is logged but not offered.
  if (!check->found || check->accounts < 1) return;
  const bool confirmed = offer_takeover(state->app, *check);
  log::write_log_line(data_dir, std::string("import dialog: ") + (confirmed ? "перенести" : "с нуля"));
  if (!confirmed) return;
  // The stage stays shown while the import blocks this thread.
  ui::show_stage(state->app, i18n::translate("Переношу данные…"), "work");
  if (auto failure = run_import(*state->core, from)) {
    log::write_log_line(data_dir, "import: " + *failure);
    show_import_failure(state->app);
  } else {
    log::write_log_line(data_dir, "import: ok");
  }
}

}  // namespace shell::main
