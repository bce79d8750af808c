#pragma once
// The fake desktop services of tests/desktop/fake on this test process's private session bus: started by a
// test, stopped at its end, read through the JSON lines they record.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../e2e/harness.h"

namespace shell::desktop_test {

class FakeDesktop {
 public:
  // Starts the services and waits until they own their names; `ok()` tells whether they did. The
  // notification service reports `capabilities` (comma-separated). With `colour_scheme` (the settings
  // portal's color-scheme: 0 no preference, 1 dark, 2 light) the settings portal runs too.
  explicit FakeDesktop(const std::filesystem::path& folder, const std::string& capabilities = "actions,body",
                       std::optional<unsigned> colour_scheme = std::nullopt);
  ~FakeDesktop();
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  bool ok() const { return ready_; }
  std::vector<e2e::Json> records() const;
  // The first record that satisfies `match`, waiting for it; none at the deadline.
  std::optional<e2e::Json> wait(const std::function<bool(const e2e::Json&)>& match,
                                std::chrono::milliseconds deadline = std::chrono::seconds(60)) const;
  std::optional<e2e::Json> wait_ev(const std::string& ev) const;
  // Runs the client side of the fake (click, item, menu-event) to its end; its standard output, or none
  // when it failed.
  static std::optional<std::string> client(const std::vector<std::string>& args);

 private:
  std::filesystem::path record_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace shell::desktop_test
