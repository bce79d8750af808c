#pragma once
// The stand-in window manager of tests/desktop/fake on this test process's private X server: started by a
// test before the shell (GTK looks for a window manager when it opens the display), stopped at its end, read
// through the JSON lines it records.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "../e2e/harness.h"

namespace shell::desktop_test {

class FakeWindowManager {
 public:
  // Starts it and waits until it manages the screen; `ok()` tells whether it does.
  explicit FakeWindowManager(const std::filesystem::path& folder);
  ~FakeWindowManager();
  FakeWindowManager(const FakeWindowManager&) = delete;
  FakeWindowManager& operator=(const FakeWindowManager&) = delete;

  bool ok() const { return ready_; }
  std::vector<e2e::Json> records() const;
  // The first record that satisfies `match`, waiting for it; none at the deadline.
  std::optional<e2e::Json> wait(const std::function<bool(const e2e::Json&)>& match) const;

 private:
  std::filesystem::path record_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace shell::desktop_test
