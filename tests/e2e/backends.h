#pragma once
// The backends a black-box test runs on: the headless one, and the desktop one on this test process's private
// desktop (Xvfb and a session bus, shared by all tests of the process; skipped, naming what is missing, where
// the build or the machine lacks what it needs, and failed with the reason where it does not start).
//
// A suite whose fixture derives from OnEachBackend (or OnEachBackendWith<Case> for a table of cases) runs
// each of its tests once per backend, and every Shell a test of it starts runs on the test's backend (the
// fixture sets it in SetUp and puts headless back in TearDown).

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "desktop_session.h"
#include "harness.h"

namespace shell::e2e {

inline std::string backend_label(Backend backend) { return backend == Backend::gtk ? "Gtk" : "Headless"; }
inline void PrintTo(Backend backend, std::ostream* out) { *out << backend_label(backend); }
inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return backend_label(info.param);
}
inline auto each_backend() { return ::testing::Values(Backend::headless, Backend::gtk); }

// What keeps the desktop backend from running here at all, named; none when the build has it and Xvfb and
// dbus-daemon are installed.
inline std::optional<std::string> desktop_absence() {
  if (!desktop_module()) return "a build without the desktop backend";
  return missing_desktop_programs();
}

// On the desktop backend: skips a test where that backend cannot run at all (desktop_absence), and fails it
// with the reason where its private desktop did not start.
#define SKIP_WITHOUT_DESKTOP(backend)                                     \
  if ((backend) != ::shell::e2e::Backend::gtk) {                          \
  } else if (const auto desktop_absent = ::shell::e2e::desktop_absence()) \
    GTEST_SKIP() << "no private desktop: " << *desktop_absent;            \
  else if (!::shell::e2e::DesktopSession::get())                          \
  FAIL() << "the private desktop did not start: " << ::shell::e2e::DesktopSession::failure()

// What the desktop backend does not yet serve as the headless one does. A test that drives one of them skips
// on the desktop backend, naming it, until the backend serves it.
namespace desktop_gap {
inline constexpr const char* NOTIFICATION_SERVICE =
    "a notification service on the private desktop of these tests (the desktop tests run a fake one)";
inline constexpr const char* OPENER =
    "a recorded opener (it hands the target to GIO's default handler, which the private desktop lacks)";
inline constexpr const char* WEB_HELPERS =
    "a stop of the web view's helper processes by the next start (children.pid does not list WebKit's "
    "network and web processes, which outlive a killed run for some seconds)";
}  // namespace desktop_gap

inline std::string gaps_text(std::initializer_list<const char*> gaps) {
  std::string text;
  for (const char* gap : gaps) text += (text.empty() ? "" : "; and ") + std::string(gap);
  return text;
}

// Skips a test on the desktop backend while that backend lacks the named gaps (desktop_gap).
#define SKIP_ON_DESKTOP_GAP(...)                                  \
  if (::shell::e2e::test_backend() == ::shell::e2e::Backend::gtk) \
  GTEST_SKIP() << "the desktop backend lacks " << ::shell::e2e::gaps_text({__VA_ARGS__})

namespace detail {
template <class Param>
class BackendFixture : public ::testing::TestWithParam<Param> {
 public:
  virtual Backend backend() const = 0;

 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP(backend());
#if defined(BREVANTO_SANITIZED_BUILD)
    // A sanitized shell on the desktop backend ends when JavaScriptCore (built without the sanitizers)
    // releases a context or its VM through the instrumented copy of libstdc++'s shared-pointer code: the type
    // check reports the library's own object ("invalid vptr"). Not a fault of the shell; plain builds run it.
    if (backend() == Backend::gtk)
      GTEST_SKIP() << "JavaScriptCore's shared pointers trip the instrumented executable's type check";
#endif
    set_test_backend(backend());
  }
  void TearDown() override { set_test_backend(Backend::headless); }
};
}  // namespace detail

// A fixture whose tests run on each backend; a derived SetUp calls this one first and returns when the test
// was skipped or failed (IsSkipped(), HasFatalFailure()).
class OnEachBackend : public detail::BackendFixture<Backend> {
 public:
  Backend backend() const override { return GetParam(); }
};

// The same for a table of cases: each case on each backend.
template <class Case>
class OnEachBackendWith : public detail::BackendFixture<std::tuple<Backend, Case>> {
 public:
  Backend backend() const override { return std::get<0>(this->GetParam()); }
  const Case& the_case() const { return std::get<1>(this->GetParam()); }
};

// Names a case of OnEachBackendWith<Case>: the case's own name, then the backend's.
template <class Case>
auto backend_case_name(std::function<std::string(const Case&)> case_name) {
  return [case_name](const ::testing::TestParamInfo<std::tuple<Backend, Case>>& info) {
    return case_name(std::get<1>(info.param)) + "_" + backend_label(std::get<0>(info.param));
  };
}

}  // namespace shell::e2e

// Declares `suite` as a suite of plain tests run on each backend.
#define E2E_ON_EACH_BACKEND(suite)           \
  using suite = ::shell::e2e::OnEachBackend; \
  INSTANTIATE_TEST_SUITE_P(Backends, suite, ::shell::e2e::each_backend(), ::shell::e2e::backend_name)
