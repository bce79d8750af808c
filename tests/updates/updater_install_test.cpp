// The updater client's install and download against what a package or a server can do to the bundle: links
// (symbolic or hard) that leave it through other links, a bundle folder this user cannot write or a sticky
// one where the bundle is another user's, the bundle's permissions, a download that trickles for ever, and
// the leftovers of an install that was killed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "platform/updater.h"
#include "update_fixture.h"
#include "util/timing.h"

namespace shell::testing {
namespace {

using platform::UpdateRelease;

constexpr uid_t NOBODY = 65534;

class UpdaterInstall : public UpdaterBundleTest {
 protected:
  void SetUp() override {
    UpdaterBundleTest::SetUp();
    chmod(bundle().c_str(), 0755);
    before_ = picture(bundle());
  }
  void TearDown() override { util::set_time_scale(1); }

  std::vector<std::string> beside_bundle() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(UpdaterInstall, RefusesLinksThatLeaveTheBundleThroughOtherLinks) {
  const struct {
    const char* what;
    std::vector<std::string> entries;
  } cases[] = {
      {"through a link to its own folder", {"symlink:y:.", "symlink:x:y/../outside"}},
      {"the link it goes through written after it", {"symlink:x:y/../outside", "symlink:y:."}},
      {"a chain of links", {"symlink:y:.", "symlink:w:y/..", "symlink:x:w/outside"}},
      {"through a link to the parent of a subfolder",
       {"dir:d", "symlink:d/up:..", "symlink:x:d/up/../outside"}},
      {"a link that loops", {"symlink:a:b", "symlink:b:a"}},
      {"a hard link to a link to its folder's parent", {"dir:sub", "symlink:sub/x:..", "hardlink:h:sub/x"}},
      {"a hard link to a link redirected by a later link",
       {"dir:sub", "symlink:sub/x:y/..", "hardlink:h:sub/x", "symlink:y:."}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> entries = {"file:brevanto-desktop:x:755"};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    auto release = serve(entries);
    auto installed =
        client()->install(release, package_file(server_.root(), read_bytes(server_.root() / "pkg.tar.gz")));
    ASSERT_FALSE(installed) << c.what;
    EXPECT_NE(installed.error().find("its target leaves the bundle"), std::string::npos)
        << c.what << ": " << installed.error();
    EXPECT_EQ(picture(bundle()), before_) << c.what;
    EXPECT_EQ(beside_bundle(), std::vector<std::string>{"bundle"}) << c.what;
  }
  // Links through links that stay inside are kept as they are.
  auto release = serve({"file:brevanto-desktop:x:755", "dir:resources", "file:resources/marker:0.10.5",
                        "symlink:r:resources", "symlink:m:r/../r/marker", "symlink:resources/self:."});
  auto installed =
      client()->install(release, package_file(server_.root(), read_bytes(server_.root() / "pkg.tar.gz")));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(bundle() / "m"), "0.10.5");
}

TEST_F(UpdaterInstall, TheNewBundleKeepsTheOldBundlesPermissions) {
  for (const mode_t mode : {0755, 0750}) {
    chmod(bundle().c_str(), mode);
    auto release = serve({"file:brevanto-desktop:x:755", "file:resources/marker:0.10.5"});
    auto installed =
        client()->install(release, package_file(server_.root(), read_bytes(server_.root() / "pkg.tar.gz")));
    ASSERT_TRUE(installed) << installed.error();
    struct stat after {};
    ASSERT_EQ(stat(bundle().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
  }
}

// The check runs as another user (nobody) when the test runs as root, for whom every folder is writable.
bool can_install_as_unprivileged(platform::Updater& updater) {
  if (geteuid() != 0) return static_cast<bool>(updater.check_can_install());
  const pid_t child = fork();
  if (child == 0) {
    if (setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0) _exit(2);
    _exit(updater.check_can_install() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(UpdaterInstall, ABundleFolderThatCannotBeWrittenIsRefusedBeforeTheInstall) {
  auto updater = client();
  EXPECT_TRUE(updater->check_can_install());
  const struct {
    const char* what;
    mode_t folder_mode;
    uid_t bundle_owner;
    bool can_install;
  } cases[] = {
      {"a folder nobody may write", 0555, 0, false},
      // Anyone may add to a sticky folder, but only the owner may rename the bundle in it.
      {"a sticky folder holding another user's bundle", 01777, 0, false},
      {"a sticky folder holding the user's own bundle", 01777, NOBODY, true},
  };
  for (const auto& c : cases) {
    if (geteuid() != 0 && c.folder_mode & S_ISVTX) continue;  // needs a bundle of another user
    if (geteuid() == 0) {
      ASSERT_EQ(chown(bundle().c_str(), c.bundle_owner, c.bundle_owner), 0);
    }
    ASSERT_EQ(chmod(dir_.path().c_str(), c.folder_mode), 0);
    EXPECT_EQ(can_install_as_unprivileged(*updater), c.can_install) << c.what;
    chmod(dir_.path().c_str(), 0700);
    EXPECT_EQ(picture(bundle()), before_) << c.what;
    EXPECT_EQ(beside_bundle(), std::vector<std::string>{"bundle"}) << c.what;
  }
}

TEST_F(UpdaterInstall, TheDownloadGoesToAPrivateFileBesideTheBundle) {
  auto release = serve({"file:brevanto-desktop:x:755", "big:resources/blob:3000000"});
  auto updater = client();
  std::uint64_t done = 0;
  auto file = updater->download(
      release, {.on_chunk = [&](std::uint64_t n, std::optional<std::uint64_t>) { done += n; }});
  ASSERT_TRUE(file) << file.error();
  ASSERT_NE(file->path(), nullptr);
  const fs::path path = *file->path();
  EXPECT_EQ(path.parent_path(), dir_.path());
  EXPECT_TRUE(path.filename().string().starts_with(".bundle.update-")) << path;
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(file->size(), done);
  EXPECT_EQ(read_bytes(path), read_bytes(server_.root() / "pkg.tar.gz"));
  // A failed download leaves nothing; the package is installed from the file and goes with its handle.
  auto forged = release;
  write_text(server_.root() / "other", "another file");
  forged.signature = sign(server_.root() / "other");
  EXPECT_FALSE(updater->download(forged, {}));
  EXPECT_EQ(beside_bundle(), (std::vector<std::string>{path.filename().string(), "bundle"}));
  ASSERT_TRUE(updater->install(release, *file));
  file = std::unexpected(std::string("dropped"));
  EXPECT_EQ(beside_bundle(), std::vector<std::string>{"bundle"});
}

TEST_F(UpdaterInstall, ADownloadThatTricklesEndsAtItsDeadline) {
  util::set_time_scale(0.0001);  // every time-out down to its floor
  auto release =
      serve({"file:brevanto-desktop:x:755", "big:resources/blob:200000"}, "pkg.tar.gz", "trickle/");
  auto updater = client();
  auto download = std::async(std::launch::async, [&] { return updater->download(release, {}); });
  ASSERT_EQ(download.wait_for(std::chrono::seconds(120)), std::future_status::ready)
      << "the download has no deadline";
  auto bytes = download.get();
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("timed out"), std::string::npos) << bytes.error();
}

TEST_F(UpdaterInstall, LeftoversOfAKilledInstallGoAtTheNextStart) {
  fs::create_directories(dir_ / ".bundle.update-Ab12Cd" / "resources");
  write_text(dir_ / ".bundle.update-Ab12Cd" / "brevanto-desktop", "half unpacked");
  write_text(dir_ / ".bundle.update-Xy34Zw", "half downloaded");
  write_text(dir_ / ".bundle.update-toolong", "not ours");
  write_text(dir_ / ".other.update-Ab12Cd", "another bundle's");
  platform::remove_update_leftovers(bundle());
  EXPECT_EQ(beside_bundle(),
            (std::vector<std::string>{".bundle.update-toolong", ".other.update-Ab12Cd", "bundle"}));
  EXPECT_EQ(picture(bundle()), before_);
}

}  // namespace
}  // namespace shell::testing
