// The takeover of a stand-alone installation as the user meets it: the offer, the stage while the import
// runs and the failure notice, in the language the user chose; and every way the check can fail.

#include <gtest/gtest.h>

#include <fstream>

#include "backends.h"
#include "harness.h"
#include "ui/page_hooks.h"

namespace shell::e2e {
namespace {

const std::string OFFER_TEXT =
    "На этом Mac уже работает brevanto: ящиков 2, писем 40. Перенести всё в приложение — ящики, письма, "
    "выжимки "
    "и настройки? Заново ничего скачивать не нужно. Прежняя установка остановится, её данные останутся "
    "резервной копией.";
const std::string FAILURE_TEXT =
    "Перенести прежнюю установку не получилось. Brevanto начнёт с нуля, прежние данные остались на месте.";

// A check that finds two mailboxes; it ends only once the test has put the dialogs' answers in place
// (answer_dialogs), so the offer never comes before them, however slowly the test gets its turn.
const Json FOUND_TWO = {{"stdout", {R"({"found": true, "accounts": 2, "messages": 40})"}},
                        {"until_file", "answers-in-place"}};

// A scale that keeps the check's time-out (60 s) well above what a check takes on a loaded machine.
const std::string MILD_SCALE = "0.5";

// Presets the dialogs' answers, then lets a check that waits for them end. A real dialog of the desktop
// backend waits for its answer.
void answer_dialogs(Shell& shell, const Json& answers) {
  shell.request({{"op", "dialogs"}, {"message", answers}});
  write_text(shell.data_dir() / "answers-in-place", "");
}

std::vector<Json> dialogs(const Shell& shell) {
  std::vector<Json> shown;
  for (auto& event : shell.trace())
    if (event.value("ev", "") == "dialog.message") shown.push_back(std::move(event));
  return shown;
}

Json dialog(const std::string& kind, const std::string& title, const std::string& text, const Json& buttons) {
  return {{"kind", kind}, {"title", title}, {"text", text}, {"buttons", buttons}};
}

Json without_answer(Json event) {
  event.erase("ev");
  event.erase("answer");
  return event;
}

E2E_ON_EACH_BACKEND(Takeover);

TEST_P(Takeover, ShowsItsDialogsAndStageInTheChosenLanguage) {
  const struct {
    const char* name;
    const char* lang;      // the stored preference; empty: follow the system
    const char* language;  // the system's LANGUAGE
    const char* confirm;
    const char* decline;
    const char* stage;
    const char* failure_title;
  } cases[] = {
      {"Russian system", "", "ru_RU.UTF-8", "Перенести", "Начать с нуля", "Переношу данные…",
       "Перенос не удался"},
      {"Ukrainian system", "", "uk_UA.UTF-8", "Перенести", "Почати з нуля", "Переношу дані…",
       "Перенесення не вдалося"},
      {"English chosen on a Ukrainian system", "en", "uk_UA.UTF-8", "Move", "Start from scratch",
       "Moving your data…", "The move failed"},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.set_core_behaviour({{"install:import --check", FOUND_TWO},
                              {"install:import", {{"stdout", {R"({"ok": false, "error": "диск полон"})"}}}}});
    if (*c.lang != '\0') std::ofstream(shell.data_dir() / "app-prefs.json") << Json{{"lang", c.lang}}.dump();
    shell.start({.env = {{"BREVANTO_DESKTOP_TIME_SCALE", MILD_SCALE},
                         {"BREVANTO_DESKTOP_IMPORT_FROM", "/srv/old"},
                         {"LANGUAGE", c.language}}});
    answer_dialogs(shell, {0, 0});
    ASSERT_TRUE(shell.wait_log("import: диск полон")) << c.name << "\n" << shell.stderr_text();
    ASSERT_TRUE(shell.wait_trace([](const Json& e) {
      return e.value("ev", "") == "dialog.message" && e.value("kind", "") == "error";
    })) << c.name;
    const auto shown = dialogs(shell);
    ASSERT_EQ(shown.size(), 2u) << c.name;
    EXPECT_EQ(without_answer(shown[0]),
              dialog("info", "Перенести brevanto в приложение?", OFFER_TEXT, {c.confirm, c.decline}))
        << c.name;
    // The failure notice has no label of the shell's own: the dialog's OK button speaks the system's
    // language.
    EXPECT_EQ(without_answer(shown[1]), dialog("error", c.failure_title, FAILURE_TEXT, Json::array()))
        << c.name;
    const std::string stage = "window.bvStage && window.bvStage(" + ui::script_json(c.stage) + ", " +
                              ui::script_json("work") + ");";
    EXPECT_TRUE(shell.wait_trace([&](const Json& e) { return e.value("js", "") == stage; })) << c.name;
    EXPECT_TRUE(shell.wait_log("ready")) << c.name;
  }
}

TEST_P(Takeover, ACheckThatFailsSkipsTheOfferAndTheStartGoesOn) {
  const struct {
    const char* name;
    Json check;
    const char* log_line;  // empty: no line of the takeover's own
    std::string scale;     // a check that ends by itself ends well within its time-out
  } cases[] = {
      {"exit code 3",
       {{"exit", 3}, {"stdout", {R"({"found": true, "accounts": 2})"}}},
       "import check: код Some(3)",
       MILD_SCALE},
      {"killed by a signal", {{"signal", 9}}, "import check: код None", MILD_SCALE},
      {"no parsable reply", {{"stdout", {"{found: true}", R"({"accounts": 2})"}}}, "", MILD_SCALE},
      {"no answer in time",
       {{"stdout", Json::array()}, {"sleep_ms", -1}},
       "import check: install:import --check --from=/srv/old не ответил за 60s",
       "0.05"},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.set_core_behaviour({{"install:import --check", c.check}});
    shell.start(
        {.env = {{"BREVANTO_DESKTOP_TIME_SCALE", c.scale}, {"BREVANTO_DESKTOP_IMPORT_FROM", "/srv/old"}}});
    ASSERT_TRUE(shell.wait_log("ready"))
        << c.name << "\n"
        << read_file(shell.data_dir() / "log" / "desktop.log") << shell.stderr_text();
    std::vector<std::string> takeover_lines;
    for (const auto& line : shell.log_lines())
      if (line.starts_with("import")) takeover_lines.push_back(line);
    EXPECT_EQ(takeover_lines,
              *c.log_line == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.log_line})
        << c.name;
    EXPECT_TRUE(dialogs(shell).empty()) << c.name;
    EXPECT_EQ(shell.core_runs("install:import").size(), 1u) << c.name << ": the import itself never runs";
  }
}

}  // namespace
}  // namespace shell::e2e
