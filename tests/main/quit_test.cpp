#include "main/quit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/temp_dir.h"
#include "../ui/fake_app.h"
#include "main/app_state.h"

namespace shell::main {
namespace {
namespace fs = std::filesystem;

struct InstallCase {
  const char* name;
  bool install_on;
  std::uint32_t failures;
  std::optional<std::string> pending;
  std::optional<std::string> downloaded;
  std::optional<std::string> skipped;
  bool attempted;
};

TEST(InstallOnQuit, InstallsOnlyTheMatchingPackageOfAnUnskippedVersion) {
  const InstallCase cases[] = {
      {"matching package", true, 0, "1.2.4", "1.2.4", std::nullopt, true},
      {"one failure so far", true, 1, "1.2.4", "1.2.4", "1.2.3", true},
      {"package of another version", true, 0, "1.2.4", "1.2.3", std::nullopt, false},
      {"two failures", true, 2, "1.2.4", "1.2.4", std::nullopt, false},
      {"skipped version", true, 0, "1.2.4", "1.2.4", "1.2.4", false},
      {"automatic installation off", false, 0, "1.2.4", "1.2.4", std::nullopt, false},
      {"nothing downloaded", true, 0, "1.2.4", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    ui::testing::FakeApp app;
    shell::testing::TempDir dir;
    const auto& data_dir = dir.path();
    fs::create_directories(data_dir / "log");
    auto core = std::make_shared<CoreContext>();
    core->data_dir = data_dir;
    prefs::PrefsFile file;
    file.settings.updates_install = c.install_on;
    file.update_failures = c.failures;
    file.skipped_version = c.skipped;
    auto state = std::make_shared<AppState>(app, data_dir / "app-prefs.json", file, core);
    if (c.pending) state->update.pending_update = updates::UpdateRecord{.version = *c.pending};
    if (c.downloaded) state->update.downloaded = updates::DownloadedPackage{*c.downloaded, {1, 2, 3}};

    install_update_on_quit(state);

    const auto log = shell::testing::read_text(data_dir / "log" / "desktop.log");
    EXPECT_EQ(log.find("update: при выходе не поставилось: ") != std::string::npos, c.attempted) << c.name;
    EXPECT_EQ(prefs::prefs_file_snapshot(state->prefs).update_failures, c.failures + (c.attempted ? 1 : 0))
        << c.name;
    EXPECT_TRUE(state->exit_allowed) << c.name;
    EXPECT_TRUE(core->quitting) << c.name;
  }
}

}  // namespace
}  // namespace shell::main
