// Intents through the control socket, as the system's intent host would run them, against the stand-in core;
// and the contact photos of a vdir exported at start-up.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "../support/temp_dir.h"
#include "backends.h"
#include "harness.h"
#include "page_commands_support.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

Json intent(Shell& shell, const std::string& action, const Json& arg = nullptr) {
  return shell.request({{"op", "intent"}, {"action", action}, {"arg", arg}});
}

bool navigated_to(const Shell& shell, const std::string& route) {
  return shell
      .wait_trace([&](const Json& e) {
        if (e.value("ev", "") != "window.navigate") return false;
        const auto url = e.value("url", "");
        return url.size() >= route.size() &&
               url.compare(url.size() - route.size(), route.size(), route) == 0 &&
               url.find("127.0.0.1") != std::string::npos;
      })
      .has_value();
}

E2E_ON_EACH_BACKEND(Intents);

TEST_P(Intents, EachActionThroughTheSocketOnceTheCoreIsUp) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start();
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  EXPECT_EQ(intent(shell, "briefing"),
            (Json{{"ok", true}, {"value", "Сегодня 3 новых письма, ответа ждут 2."}}));
  EXPECT_EQ(intent(shell, "waiting", "ignored"), (Json{{"ok", true}, {"value", "Ответа ждут 2 письма."}}));
  EXPECT_EQ(shell.core_runs("shortcuts").size(), 2u);

  EXPECT_EQ(intent(shell, "open", "deadlines")["value"], "");
  EXPECT_TRUE(navigated_to(shell, "/?view=facts"));
  EXPECT_EQ(intent(shell, "search", std::string("private words\0tail", 18))["value"], "");
  EXPECT_TRUE(navigated_to(shell, "/?find=private+words"));
  EXPECT_TRUE(shell.wait_log_count("intents: open /", 2));

  for (const auto& [action, arg] : std::vector<std::pair<std::string, Json>>{
           {"unknown", "x"}, {"Briefing", nullptr}, {"open", "Today"}, {"open", 3}})
    EXPECT_EQ(intent(shell, action, arg), (Json{{"ok", true}, {"value", ""}})) << action;
  EXPECT_EQ(intent(shell, "search")["value"], "What should I look for?");
  for (const auto& line : shell.log_lines()) EXPECT_EQ(line.find("private"), std::string::npos) << line;
  EXPECT_EQ(shell.core_runs("shortcuts").size(), 2u);

  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0);
}

// An intent sent as the very first request, before setup has registered the application, waits for the
// registration as the runner waits, then runs. Setup reads a large preferences file before it registers
// (8 MiB take half a second here): that holds the window between the control socket and the registration
// open wide.
TEST_P(Intents, AnIntentBeforeTheRegistrationWaitsForItAndRuns) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  std::ofstream(shell.data_dir() / "app-prefs.json")
      << R"({"theme": "system", "padding": ")" << std::string(8u << 20, 'p') << "\"}";
  shell.start();
  EXPECT_EQ(intent(shell, "briefing"),
            (Json{{"ok", true}, {"value", "Сегодня 3 новых письма, ответа ждут 2."}}))
      << shell.stderr_text();
  EXPECT_EQ(shell.core_runs("shortcuts").size(), 1u);
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0);
}

// One request and its reply on a connection of its own, as each caller of the system's intent host has.
Json request_alone(const fs::path& socket, const Json& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string line = request.dump() + "\n";
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char c = 0;
      while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
    }
  }
  ::close(fd);
  return Json::parse(reply, nullptr, false);
}

int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key)
    if (key == "Threads:" && status >> key) return std::stoi(key);
  return 0;
}

// A burst of intents asking the core: one core process per question at a time, whose answer every caller
// waiting for it receives; the shell's threads stay within its bounds (a connection each, a few workers).
TEST_P(Intents, ABurstOfCoreQuestionsSharesOneCoreRunPerQuestionAtATime) {
  constexpr int PER_QUESTION = 24;
  const std::map<std::string, std::string> answers = {{"briefing", "Сегодня 3 новых письма, ответа ждут 2."},
                                                      {"waiting", "Ответа ждут 2 письма."}};
  Shell shell;
  // Every core run of a question blocks until the test lets it go.
  shell.set_core_behaviour({{"shortcuts", {{"until_file", "go"}}}});
  shell.start();
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const int threads_before = thread_count(shell.pid());

  std::atomic<int> started = 0;
  std::atomic<bool> done = false;
  std::atomic<int> most_threads = 0;
  std::thread sampler([&] {
    while (!done) {
      most_threads = std::max(most_threads.load(), thread_count(shell.pid()));
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<Json> replies(2 * PER_QUESTION);
  std::vector<std::thread> callers;
  for (int i = 0; i < 2 * PER_QUESTION; ++i)
    callers.emplace_back([&, i] {
      ++started;
      replies[i] = request_alone(shell.control_path(),
                                 {{"op", "intent"}, {"action", i % 2 == 0 ? "briefing" : "waiting"}});
    });
  const bool both_asked = eventually([&] {
    std::set<std::string> asked;
    for (const auto& run : shell.core_runs("shortcuts")) asked.insert(run["args"][1].get<std::string>());
    return started == 2 * PER_QUESTION && asked.size() == 2;
  });
  std::ofstream(shell.data_dir() / "go") << "";
  for (auto& caller : callers) caller.join();
  done = true;
  sampler.join();
  ASSERT_TRUE(both_asked) << shell.stderr_text();

  for (int i = 0; i < 2 * PER_QUESTION; ++i)
    EXPECT_EQ(replies[i], (Json{{"ok", true}, {"value", answers.at(i % 2 == 0 ? "briefing" : "waiting")}}))
        << i;
  std::map<int, std::int64_t> ends;
  for (const auto& end : shell.core_records("ends"))
    ends[end["pid"].get<int>()] = end["t_ns"].get<std::int64_t>();
  for (const auto& [question, answer] : answers) {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // start, end of each run
    for (const auto& run : shell.core_runs("shortcuts"))
      if (run["args"][1] == question)
        spans.emplace_back(run["t_ns"].get<std::int64_t>(), ends[run["pid"].get<int>()]);
    std::sort(spans.begin(), spans.end());
    EXPECT_LT(spans.size(), PER_QUESTION / 2u) << question;
    std::int64_t ended = 0;  // the latest end of the runs before
    for (std::size_t k = 0; k < spans.size(); ++k) {
      EXPECT_GE(spans[k].first, ended) << question << ": run " << k << " overlaps an earlier one";
      ended = std::max(ended, spans[k].second);
    }
  }
  // The callers' connections, a few intent workers and the core runs' readers; never a thread per call more.
  EXPECT_LE(most_threads.load(), threads_before + 2 * PER_QUESTION + 16) << "before: " << threads_before;
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0) << shell.stderr_text();
}

TEST_P(Intents, ACoreQuestionGivesUpOnScaledTimeWhileThePageIsNotReady) {
  Shell shell;
  // The page server never listens: the page never becomes ready.
  shell.set_core_behaviour({{"serve", {{"exit", 1}}}});
  shell.start({.env = {{"BREVANTO_DESKTOP_TIME_SCALE", "0.01"}}});
  ASSERT_TRUE(shell.wait_log("start ")) << shell.stderr_text();
  EXPECT_EQ(intent(shell, "briefing")["value"], "Brevanto ещё запускается. Попробуйте через минуту.");
  EXPECT_TRUE(shell.core_runs("shortcuts").empty());
  // An opening does not wait for the page: it shows the window and keeps the route.
  EXPECT_EQ(intent(shell, "open", "waiting")["value"], "");
  EXPECT_TRUE(shell.wait_log("intents: open /"));
  EXPECT_TRUE(shell.wait_trace_ev("window.show"));
}

// Arguments the host can deliver but no screen or query should be: a line just under the socket's 1 MiB cap,
// and NUL characters, which the C seam ends the text at.
TEST_P(Intents, HugeAndNulArgumentsAreAnsweredWithoutHarm) {
  Shell shell;
  shell.set_core_behaviour(Json::object());
  shell.start();
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  const std::string head = R"({"op":"intent","action":"search","arg":")";
  const std::string huge(1048576 - head.size() - 64, 'q');
  EXPECT_EQ(Json::parse(shell.request_raw(head + huge + "\"}")), (Json{{"ok", true}, {"value", ""}}));
  EXPECT_TRUE(shell.wait_log("intents: open /"));

  struct Case {
    std::string action;
    Json arg;
    std::string answer;
  };
  const std::string nul("\0", 1);
  const Case cases[] = {
      {"briefing", huge, "Сегодня 3 новых письма, ответа ждут 2."},
      {"briefing", nul + "x", "Сегодня 3 новых письма, ответа ждут 2."},
      {"open", huge, ""},
      {"open", "deadlines" + nul + "x", ""},  // no screen has this raw value: nothing opens
      {"search", nul + "private", ""},        // cut at the NUL: an empty query, which still opens the search
      {"brief" + nul + "ing", nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(intent(shell, c.action, c.arg)["value"], c.answer) << c.action;
  EXPECT_TRUE(shell.wait_log_count("intents: open /", 2));
  for (const auto& line : shell.log_lines()) {
    EXPECT_EQ(line.find("qqqq"), std::string::npos) << line.substr(0, 80);
    EXPECT_EQ(line.find("private"), std::string::npos) << line;
  }
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0) << shell.stderr_text();
}

E2E_ON_EACH_BACKEND(Contacts);

TEST_P(Contacts, TheFirstPassExportsTheVdirWhenTheOptionIsOn) {
  Shell shell;
  const fs::path book = shell.root() / "home" / ".local" / "share" / "contacts";
  fs::create_directories(book.parent_path());
  fs::copy(fs::path(BREVANTO_FIXTURES_DIR) / "vdir", book, fs::copy_options::recursive);
  std::ofstream(shell.data_dir() / "app-prefs.json") << R"({"avatars.contacts": true})";
  // The status of an earlier run, held open as the core may hold it while the pass writes the new one.
  const fs::path status_path = shell.data_dir() / "avatars-status.json";
  const std::string earlier = R"({"at":1,"count":1,"denied":false,"failed":false})";
  write_text(status_path, earlier);
  std::ifstream held(status_path);
  shell.start();
  ASSERT_TRUE(shell.wait_log("contacts: 4")) << shell.stderr_text();
  // The log line comes first; the status file follows.
  ASSERT_TRUE(eventually([&] {
    const std::string text = read_file(status_path);
    return text != earlier && Json::accept(text);
  })) << read_file(status_path);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(shell.data_dir() / "avatars"))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"0b73f531bad6f8e303807943368b82dbab0de3cc.img",
                                          "85e20fa15f500fa17c1b6975c6647445094c26d9.img",
                                          "97ec78b292ab06a5b64d5cc50140b2a3fd901061.img"}));
  const auto status = Json::parse(read_file(status_path));
  EXPECT_EQ(status["count"], 4);
  EXPECT_EQ(status["denied"], false);
  // The new status replaced the file whole: a reader of the earlier one never saw it emptied or rewritten.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), earlier);
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(30s), 0);
}

// The settings page's switch: on exports the address book of XDG_DATA_HOME at once, off removes the photos
// and the status file.
TEST_P(Contacts, TheSwitchExportsAndRemovesThePhotos) {
  const shell::testing::TempDir xdg;
  fs::copy(fs::path(BREVANTO_FIXTURES_DIR) / "vdir", xdg / "contacts", fs::copy_options::recursive);
  PageShell page({{"XDG_DATA_HOME", xdg.path().string()}});
  const auto data = page.shell.data_dir();
  EXPECT_EQ(page.invoke("set_pref", {{"key", "avatars.contacts"}, {"value", true}})["ok"], true);
  ASSERT_TRUE(page.shell.wait_log("contacts: 4")) << page.shell.stderr_text();
  ASSERT_TRUE(eventually([&] { return fs::exists(data / "avatars-status.json"); }));
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "avatars"), fs::directory_iterator()), 3);
  EXPECT_TRUE(fs::exists(data / "avatars" / "0b73f531bad6f8e303807943368b82dbab0de3cc.img"));

  // A change that arrives while a pass still ends is dropped, as every trigger during a pass is: the page
  // sends it again, as a user would flip the switch again.
  EXPECT_TRUE(eventually([&] {
    EXPECT_EQ(page.invoke("set_pref", {{"key", "avatars.contacts"}, {"value", false}})["ok"], true);
    return eventually(
        [&] { return !fs::exists(data / "avatars") && !fs::exists(data / "avatars-status.json"); }, 2s);
  }));
  EXPECT_TRUE(fs::exists(xdg / "contacts" / "ann.vcf"));
}

}  // namespace
}  // namespace shell::e2e
