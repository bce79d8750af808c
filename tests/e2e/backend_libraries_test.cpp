// Which backend's libraries a run maps: a headless run none of the desktop's (the desktop backend is a module
// loaded only when a run chooses a display), a desktop run all of them; and a run that chooses a display but
// cannot build the desktop backend ends saying why.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "backends.h"
#include "harness.h"

namespace shell::e2e {
namespace {
namespace fs = std::filesystem;

const std::vector<std::string> DESKTOP_LIBRARIES = {"libgtk-3", "libwebkit2gtk", "libjavascriptcore"};

// The desktop libraries among the files `pid` maps, in the order of DESKTOP_LIBRARIES.
std::vector<std::string> mapped_desktop_libraries(pid_t pid) {
  const std::string maps = read_file("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> mapped;
  for (const auto& library : DESKTOP_LIBRARIES)
    if (maps.find("/" + library) != std::string::npos) mapped.push_back(library);
  return mapped;
}

struct HeadlessRun {
  std::string name;
  std::map<std::string, std::string> env;
};

void PrintTo(const HeadlessRun& run, std::ostream* out) { *out << run.name; }

class HeadlessLibraries : public ::testing::TestWithParam<HeadlessRun> {};

TEST_P(HeadlessLibraries, AReadyHeadlessShellMapsNoDesktopLibrary) {
  Shell shell;
  shell.start({.env = GetParam().env});
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  EXPECT_EQ(mapped_desktop_libraries(shell.pid()), std::vector<std::string>{});
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, HeadlessLibraries,
                         ::testing::Values(HeadlessRun{"DisplaySetButHeadlessAsked",
                                                       {{"DISPLAY", ":0"},
                                                        {"WAYLAND_DISPLAY", "wayland-0"},
                                                        {"BREVANTO_DESKTOP_HEADLESS", "1"}}},
                                           HeadlessRun{"NoDisplayAtAll",
                                                       {{"BREVANTO_DESKTOP_HEADLESS", UNSET_ENV}}}),
                         [](const auto& info) { return info.param.name; });

// What the count above looks for is what a desktop run maps. A suite of the desktop backend alone, named as
// the cases of each backend are (…/Gtk), so that ctest gives it the two processors of a desktop case.
class DesktopLibraries : public ::testing::TestWithParam<Backend> {};

TEST_P(DesktopLibraries, AReadyDesktopShellMapsThemAll) {
  SKIP_WITHOUT_DESKTOP(GetParam());
  Shell shell;
  shell.start(options_for(GetParam()));
  ASSERT_TRUE(shell.wait_log("ready")) << shell.stderr_text();
  EXPECT_EQ(mapped_desktop_libraries(shell.pid()), DESKTOP_LIBRARIES);
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DesktopLibraries, ::testing::Values(Backend::gtk), backend_name);

struct UnbuiltDesktop {
  std::string name;
  std::function<void(const fs::path& module)> change;  // what happens to the bundle's module
  std::string says;                                    // on standard error
  bool names_module = false;                           // the error names the module's path
};

void PrintTo(const UnbuiltDesktop& run, std::ostream* out) { *out << run.name; }

class UnbuiltDesktopBackend : public ::testing::TestWithParam<UnbuiltDesktop> {};

// A Wayland display that does not exist and no X display: the run chooses the desktop backend, which cannot
// open it; the same failure when the backend's module cannot be loaded.
TEST_P(UnbuiltDesktopBackend, EndsTheRunWithTheReason) {
  if (!desktop_module()) GTEST_SKIP() << "a build without the desktop backend";
  const auto& run = GetParam();
  Shell shell;
  const auto module = shell.bundle_dir() / desktop_module()->filename();
  run.change(module);
  shell.start(
      {.env = {{"BREVANTO_DESKTOP_HEADLESS", UNSET_ENV}, {"WAYLAND_DISPLAY", "brevanto-no-display"}}});
  EXPECT_EQ(shell.wait_exit(), 101);
  const auto error = shell.stderr_text();
  EXPECT_NE(error.find("не удалось собрать приложение: " + run.says), std::string::npos) << error;
  if (run.names_module) {
    EXPECT_NE(error.find(module.string()), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UnbuiltDesktopBackend,
    ::testing::Values(
        UnbuiltDesktop{"DisplayCannotBeOpened", [](const fs::path&) {}, "cannot open the display"},
        UnbuiltDesktop{"ModuleMissing", [](const fs::path& module) { fs::remove(module); },
                       "the desktop backend cannot be loaded: ", true},
        UnbuiltDesktop{"ModuleNoLibrary", [](const fs::path& module) { write_text(module, "not a library"); },
                       "the desktop backend cannot be loaded: ", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace shell::e2e
