#pragma once
// The backends a black-box test of the shared contract runs on: the headless one and the desktop one on a
// private X server (skipped, with the reason, when no X server can be started here).

#include <gtest/gtest.h>

#include <string>

#include "../e2e/harness.h"
#include "desktop_session.h"

namespace shell::desktop_test {

enum class Backend { headless, gtk };

inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::gtk ? "Gtk" : "Headless";
}

// Options that start the shell on `backend`; adds `extra` to its environment.
inline e2e::ShellOptions options_for(Backend backend, e2e::ShellOptions options = {}) {
  if (backend == Backend::headless) return options;
  for (const auto& [key, value] : DesktopSession::get()->environment()) options.env[key] = value;
  options.env["BREVANTO_DESKTOP_HEADLESS"] = e2e::UNSET_ENV;
  return options;
}

// Skips a desktop test when no private desktop can run here.
#define SKIP_WITHOUT_DESKTOP(backend)                                             \
  if ((backend) == ::shell::desktop_test::Backend::gtk && !DesktopSession::get()) \
  GTEST_SKIP() << "no private desktop: " << ::shell::desktop_test::DesktopSession::failure()

}  // namespace shell::desktop_test
