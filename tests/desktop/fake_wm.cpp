/*
 * Runs the fake window manager as a child process on the session's display, recording JSON lines
 * to a file in the given folder, and the constructor waits for its "ready" line. The destructor
 * stops and reaps it. records() rereads the whole file on each call, and wait() polls that until a
 * line matches.
 */
#include "fake_wm.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "backends.h"

namespace shell::desktop_test {

FakeWindowManager::FakeWindowManager(const std::filesystem::path& folder)
    : record_(folder / "fake-wm.jsonl") {
  std::filesystem::create_directories(folder);
  const auto* session = DesktopSession::get();
  // Without a session no child starts: pid_ stays -1, so ok() is false and the destructor returns
  // at once.
  if (session == nullptr) return;
  const std::string display = session->environment().at("DISPLAY");
  pid_ = ::fork();
  // If exec fails, the child exits with 127 and writes no "ready" line, so the wait below gives up
  // at its deadline.
  if (pid_ == 0) {
    ::setenv("DISPLAY", display.c_str(), 1);
    const std::string record = record_.string();
    ::execl(BREVANTO_FAKE_WM, BREVANTO_FAKE_WM, record.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ready_ = pid_ > 0 && wait([](const e2e::Json& line) { return line.value("ev", "") == "ready"; });
}

FakeWindowManager::~FakeWindowManager() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::vector<e2e::Json> FakeWindowManager::records() const { return e2e::read_json_lines(record_); }

std::optional<e2e::Json> FakeWindowManager::wait(const std::function<bool(const e2e::Json&)>& match) const {
  std::optional<e2e::Json> found;
  e2e::eventually([&] {
    for (const auto& line : records())
      if (match(line)) return found = line, true;
    return false;
  });
  return found;
}

}  // namespace shell::desktop_test
