/*
 * Tests keep_model_server, which runs on its own thread, reads the pointer file current.json in
 * the data folder and starts the executable the pointer names. Each test starts that thread with
 * the real clock and a time scale of 0.01 to shorten pauses, then ends it through stop_children
 * and joins it. One test checks the started process's arguments, working folder, environment and
 * log lines. A parameterised test checks that bad pointers start nothing, and the last checks that
 * a server already listening on the port is left alone.
 */
#include "core/model_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "../support/private_network.h"
#include "core/children_stop.h"
#include "core_fixture.h"
#include "util/timing.h"

namespace shell::main {
namespace {
using namespace testing;
namespace fs = std::filesystem;

// Overwrites the pointer file's whole content, creating its folder first; the text need not be
// JSON.
void write_pointer(const CoreFixture& fixture, const std::string& text) {
  fs::create_directories(fixture.data() / "ollama");
  std::ofstream(fixture.data() / "ollama" / "current.json") << text;
}

// Builds the accepted pointer form, an object whose exe member holds the executable's path as
// text.
std::string pointer_to(const fs::path& exe) { return Json{{"exe", exe.string()}}.dump(); }

TEST(ModelServer, StartsTheExecutableThePointerNamesWithItsEnvironmentAndLog) {
  REQUIRE_PRIVATE_NETWORK();
  util::set_time_scale(0.01);
  CoreFixture fixture;
  const fs::path folder = fixture.data() / "ollama" / "v1";
  const fs::path exe = install_model_server(folder);
  write_pointer(fixture, pointer_to(exe));
  std::thread supervisor(core::keep_model_server, fixture.core, fixture.core->slot("ollama"),
                         std::ref(util::real_clock()));
  // The server counts as up once its answer to /api/ps contains a models key.
  const bool answered = wait_until(
      [] { return http_get(core::MODEL_SERVER_PORT, "/api/ps").find("\"models\"") != std::string::npos; });
  const auto runs = fixture.records("ollama/v1/runs.jsonl");
  // Stops and joins the supervisor before any ASSERT can return early, since destroying a joinable
  // std::thread calls std::terminate.
  core::stop_children(*fixture.core);
  supervisor.join();
  ASSERT_TRUE(answered);
  ASSERT_EQ(runs.size(), 1u);
  const Json& run = runs[0];
  // The child leads its own process group.
  EXPECT_EQ(run["pgid"], run["pid"]);
  EXPECT_EQ(run["args"].back(), "serve");
  EXPECT_EQ(run["cwd"], folder.string());
  EXPECT_EQ(run["env"], (Json{{"OLLAMA_FLASH_ATTENTION", "1"},
                              {"OLLAMA_HOST", "127.0.0.1:11434"},
                              {"OLLAMA_KV_CACHE_TYPE", "q8_0"},
                              {"OLLAMA_MAX_LOADED_MODELS", "1"},
                              {"OLLAMA_NUM_PARALLEL", "1"}}));
  const std::string pid = std::to_string(run["pid"].get<int>());
  EXPECT_EQ(fixture.log_count("ollama start pid=" + pid + " " + exe.string()), 1u);
  EXPECT_EQ(fixture.log_count("ollama exit Ok(None)"), 1u);
  EXPECT_NE(read_text(fixture.data() / "log" / "ollama.log").find("listening on 127.0.0.1:11434"),
            std::string::npos);
  EXPECT_EQ(read_text(fixture.data() / "children.pid"), "");
}

struct PointerCase {
  std::string name;
  std::string pointer;  // {data} stands for the data directory
};

// Makes failure messages name the case instead of printing the struct's bytes.
void PrintTo(const PointerCase& c, std::ostream* out) { *out << c.name; }

class ModelServerPointer : public ::testing::TestWithParam<PointerCase> {};

// A stand-in lies ready outside the folder "ollama"; a pointer that escapes to it must never start it. Once
// the pointer is made valid the supervisor starts the one inside, which shows that it kept reading the
// pointer.
TEST_P(ModelServerPointer, IsIgnoredUnlessItNamesARegularFileInsideTheFolder) {
  REQUIRE_PRIVATE_NETWORK();
  util::set_time_scale(0.01);
  CoreFixture fixture;
  install_model_server(fixture.data() / "elsewhere");
  fs::create_directories(fixture.data() / "ollama" / "models");
  const fs::path inside = install_model_server(fixture.data() / "ollama" / "v1");
  std::string pointer = GetParam().pointer;
  // Replaces every {data} with the fixture's data folder; 6 is the placeholder's length.
  for (std::size_t at; (at = pointer.find("{data}")) != std::string::npos;)
    pointer.replace(at, 6, fixture.data().string());
  write_pointer(fixture, pointer);
  // Counts reads of the pointer file, which shows the supervisor kept retrying after a refusal.
  ReadCounter pointer_reads(fixture.data() / "ollama" / "current.json");
  std::thread supervisor(core::keep_model_server, fixture.core, fixture.core->slot("ollama"),
                         std::ref(util::real_clock()));
  // Read, refused and read again after the retry pause, three times over.
  const bool read_thrice = pointer_reads.wait_for(3);
  write_pointer(fixture, pointer_to(inside));
  const bool started = wait_until([&] { return !fixture.records("ollama/v1/runs.jsonl").empty(); });
  core::stop_children(*fixture.core);
  supervisor.join();
  EXPECT_TRUE(read_thrice);
  EXPECT_TRUE(started);
  EXPECT_TRUE(fixture.records("elsewhere/runs.jsonl").empty());
  EXPECT_EQ(fixture.records("ollama/v1/runs.jsonl").size(), 1u);
}

// The cases cover leaving the folder directly, through "..", and through a sibling whose name only
// begins the same way. They also cover relative paths, a directory, a missing file, and malformed
// or mistyped JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelServerPointer,
    ::testing::Values(
        PointerCase{"OutsideTheFolder", R"({"exe": "{data}/elsewhere/ollama"})"},
        PointerCase{"ClimbingOutOfTheFolder", R"({"exe": "{data}/ollama/../elsewhere/ollama"})"},
        PointerCase{"FolderWithSimilarName", R"({"exe": "{data}/ollama-old/../elsewhere/ollama"})"},
        PointerCase{"RelativePath", R"({"exe": "elsewhere/ollama"})"},
        PointerCase{"ADirectory", R"({"exe": "{data}/ollama/models"})"},
        PointerCase{"MissingFile", R"({"exe": "{data}/ollama/v2/ollama"})"},
        PointerCase{"NoExe", R"({"path": "{data}/ollama/v1/ollama"})"},
        PointerCase{"ExeNotText", R"({"exe": 7})"},
        PointerCase{"NotAnObject", R"(["{data}/ollama/v1/ollama"])"},
        PointerCase{"NotJson", "{data}/ollama/v1/ollama"}),
    [](const auto& info) { return info.param.name; });

// Accepts one connection on `listener` within the deadline; whether one came.
bool accept_one(int listener) {
  // Waits up to 60 s for a client; poll returns 1 only when the listener is ready.
  pollfd waiting{listener, POLLIN, 0};
  if (::poll(&waiting, 1, 60000) != 1) return false;
  const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return false;
  ::close(client);
  return true;
}

TEST(ModelServer, LeavesAServerThatAlreadyListensAloneAndLooksAgainLater) {
  REQUIRE_PRIVATE_NETWORK();
  util::set_time_scale(0.01);
  CoreFixture fixture;
  // Listening on the model server's loopback port first makes the supervisor find a server already
  // there.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(core::MODEL_SERVER_PORT);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  write_pointer(fixture, pointer_to(install_model_server(fixture.data() / "ollama" / "v1")));
  std::thread supervisor(core::keep_model_server, fixture.core, fixture.core->slot("ollama"),
                         std::ref(util::real_clock()));
  // Two accepted connections show that the supervisor probed the port, then probed again later
  // instead of starting its own server.
  const bool probed_twice = accept_one(listener) && accept_one(listener);
  core::stop_children(*fixture.core);
  supervisor.join();
  ::close(listener);
  EXPECT_TRUE(probed_twice);
  EXPECT_TRUE(fixture.records("ollama/v1/runs.jsonl").empty());
  EXPECT_EQ(read_text(fixture.data() / "children.pid"), "");
  // The stop is the only log message, so no child start or exit was logged.
  EXPECT_TRUE(fixture.log_messages() == std::vector<std::string>{"stopped"});
}

}  // namespace
}  // namespace shell::main
