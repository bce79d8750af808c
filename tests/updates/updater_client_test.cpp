/*
 * Tests the real platform updater against a local HTTPS update server and a bundle folder provided
 * by UpdaterBundleTest. Check reads latest.json and compares its version with the running one;
 * download fetches a signed package while reporting progress; install verifies the package and
 * swaps a new bundle in for the old one. serve builds a tar.gz package from entry specs, so bad
 * archives can be made case by case. Each refusal, whether for escaping paths or links, a missing
 * executable, a bad signature, plain HTTP or a full disk, must leave the bundle as it was.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include "platform/updater.h"
#include "update_fixture.h"

namespace shell::testing {
namespace {

using platform::UpdateRelease;

// An executable file with mode 755, a resources folder, a marker file holding the new version and
// a relative symlink to that marker.
const std::vector<std::string> GOOD_BUNDLE = {"file:brevanto-desktop:new executable:755", "dir:resources",
                                              "file:resources/marker:0.10.5",
                                              "symlink:resources/link:marker"};

class UpdaterClient : public UpdaterBundleTest {};

TEST_F(UpdaterClient, ChecksDownloadsVerifiesAndSwapsInTheBundle) {
  auto release = serve(GOOD_BUNDLE);
  // Both Linux architectures list the same package so the check finds an entry on either host;
  // notes are given as JSON text inside a string.
  write_text(server_.root() / "latest.json",
             nlohmann::json{{"version", "0.10.5"},
                            {"notes", "{\"title\":\"Brevanto 0.10.5\"}"},
                            {"pub_date", "2026-12-01T10:00:00+01:00"},
                            {"platforms",
                             {{"linux-x86_64", {{"url", release.url}, {"signature", release.signature}}},
                              {"linux-aarch64", {{"url", release.url}, {"signature", release.signature}}}}}}
                 .dump());
  auto updater = client();
  auto found = updater->check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.10.5");
  // The offset in pub_date must be applied when it is turned into epoch seconds.
  EXPECT_EQ((*found)->pub_date, 1796115600);
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
  bool finished = false;
  // done sums every chunk and total keeps the last length reported, so both can be compared with
  // the package size.
  auto bytes = updater->download(**found, {.on_chunk =
                                               [&](std::uint64_t n, std::optional<std::uint64_t> length) {
                                                 done += n;
                                                 total = length;
                                               },
                                           .on_finished = [&] { finished = true; }});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(done, bytes->size());
  // The package is served with a Content-Length, so the reported total equals the size.
  EXPECT_EQ(total, bytes->size());
  EXPECT_TRUE(finished);
  // The server's request log must show the package path alongside application/octet-stream.
  EXPECT_NE(server_.requests().find("/pkg.tar.gz application/octet-stream"), std::string::npos);
  auto installed = updater->install(**found, *bytes);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(bundle() / "resources" / "marker"), "0.10.5");
  EXPECT_EQ(fs::read_symlink(bundle() / "resources" / "link"), "marker");
  bytes = std::unexpected(std::string("installed"));  // the package file goes with its handle
  // After the swap and the release of the package, dir_ must hold a single entry, the new bundle.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 1) << "the old bundle is gone";
}

TEST_F(UpdaterClient, AnswersNoneForTheRunningOrAnOlderVersion) {
  // The running version is 0.10.4, so an equal version, an older one and the equal one with a "v"
  // prefix all answer none.
  for (const char* version : {"0.10.4", "0.10.3", "v0.10.4"}) {
    write_text(server_.root() / "latest.json",
               nlohmann::json{{"version", version}, {"platforms", nlohmann::json::object()}}.dump());
    auto found = client()->check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found) << version;
  }
}

// Each package is broken in one way and must fail at install time with the bundle untouched. No
// file may appear at the absolute target or as x beside the bundle.
TEST_F(UpdaterClient, RefusesPackagesThatLeaveTheBundleUntouched) {
  const struct {
    const char* what;
    std::vector<std::string> entries;
  } cases[] = {
      {"climbing path", {"file:brevanto-desktop:x:755", "file:../x:evil"}},
      {"absolute path", {"file:brevanto-desktop:x:755", "file:/tmp/brevanto-update-absolute:evil"}},
      {"escaping symlink", {"file:brevanto-desktop:x:755", "symlink:resources:../.."}},
      {"absolute symlink", {"file:brevanto-desktop:x:755", "symlink:etc:/etc"}},
      {"write through a link", {"file:brevanto-desktop:x:755", "symlink:up:.", "file:up/../../y:evil"}},
      {"escaping hard link", {"file:brevanto-desktop:x:755", "hardlink:h:../bundle/brevanto-desktop"}},
      {"no executable", {"dir:resources", "file:resources/marker:0.10.5"}},
      {"executable not executable", {"file:brevanto-desktop:x:644"}},
  };
  for (const auto& c : cases) {
    auto release = serve(c.entries);
    auto bytes = read_bytes(server_.root() / "pkg.tar.gz");
    // Installs straight from the served file without a download, so the checks here are the
    // install's own.
    auto installed = client()->install(release, package_file(server_.root(), bytes));
    EXPECT_FALSE(installed) << c.what;
    expect_bundle_untouched();
    EXPECT_FALSE(fs::exists("/tmp/brevanto-update-absolute")) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "x")) << c.what;
  }
}

TEST_F(UpdaterClient, RefusesBadSignaturesAtDownloadAndInstall) {
  auto release = serve(GOOD_BUNDLE);
  auto good = read_bytes(server_.root() / "pkg.tar.gz");
  TempDir keys;
  auto [other_pub, other_sec] = make_key_pair(keys);
  write_text(keys / "other-file", "another file");
  // Inserts "forged " just after the 18 characters of "\ntrusted comment: ", so the signature over
  // that comment no longer verifies.
  const auto forged_comment = [&] {
    auto text = release.signature;
    return text.insert(text.find("\ntrusted comment: ") + 18, "forged ");
  }();
  auto flipped = good;
  // Flips the lowest bit of the middle byte of the good package.
  flipped[flipped.size() / 2] ^= 0x01;
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string signature;
    const char* error;
  } cases[] = {
      {"flipped byte", flipped, release.signature, "signature verification failed"},
      {"signature of another file", good, sign(keys / "other-file"), "signature verification failed"},
      {"another key", good, sign(server_.root() / "pkg.tar.gz", other_sec), "another key"},
      {"forged trusted comment", good, forged_comment, "trusted comment"},
      {"not a signature", good, "nonsense", "malformed"},
  };
  for (const auto& c : cases) {
    auto with = release;
    with.signature = c.signature;
    auto installed = client()->install(with, package_file(server_.root(), c.bytes));
    ASSERT_FALSE(installed) << c.what;
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.what << ": " << installed.error();
    expect_bundle_untouched();
  }
  // The download checks the same way: the served package with another file's signature fails.
  auto with = release;
  with.signature = sign(keys / "other-file");
  EXPECT_FALSE(client()->download(with, {}));
  // And both signature forms of the good package pass.
  auto legacy = release;
  // The final argument asks for the other signature form; both forms of the good package must pass
  // at download and at install.
  legacy.signature = sign(server_.root() / "pkg.tar.gz", TEST_SECRET_KEY, true);
  EXPECT_TRUE(client()->download(legacy, {}));
  EXPECT_TRUE(client()->install(legacy, package_file(server_.root(), good)));
}

TEST_F(UpdaterClient, DownloadFailuresNameTheirCause) {
  auto release = serve(GOOD_BUNDLE);
  UpdateServer plain(true);
  const struct {
    const char* what;
    std::string url;
    const char* error;
  } cases[] = {
      {"404", server_.url("missing"), "Download request failed with status: 404"},
      {"early close", server_.url("close/pkg.tar.gz"), ""},
      {"plain HTTP", plain.url("pkg.tar.gz", true), "non-HTTPS"},
      {"untrusted certificate", plain.url("pkg.tar.gz"), ""},
  };
  for (const auto& c : cases) {
    auto with = release;
    with.url = c.url;
    auto bytes = client()->download(with, {});
    ASSERT_FALSE(bytes) << c.what;
    EXPECT_NE(bytes.error().find(c.error), std::string::npos) << c.what << ": " << bytes.error();
  }
  // The plain-HTTP URL is refused before anything is sent, so the plain server records no request.
  EXPECT_EQ(plain.requests(), "") << "no plain-HTTP request is ever sent";
  expect_bundle_untouched();
}

TEST_F(UpdaterClient, WithoutContentLengthTheTotalStaysUnknownWhileDoneGrows) {
  // The "nolength/" path serves without a Content-Length, and the 3,000,000-byte blob makes the
  // download arrive in chunks.
  auto release =
      serve({"file:brevanto-desktop:x:755", "big:resources/blob:3000000"}, "pkg.tar.gz", "nolength/");
  std::uint64_t done = 0;
  int chunks = 0;
  bool any_total = false;
  auto bytes =
      client()->download(release, {.on_chunk = [&](std::uint64_t n, std::optional<std::uint64_t> length) {
                           done += n;
                           ++chunks;
                           any_total |= length.has_value();
                         }});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(done, bytes->size());
  EXPECT_FALSE(any_total);
  EXPECT_GT(chunks, 0);
}

// The endpoint itself is plain HTTP, so check fails before any request.
TEST_F(UpdaterClient, CheckRefusesPlainHttpEndpoints) {
  auto found = client("http://127.0.0.1:" + std::to_string(server_.port()) + "/latest.json")->check();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("non-HTTPS"), std::string::npos);
}

// A disk that fills up while the package is unpacked: a small tmpfs when one can be mounted, else a file-size
// limit that makes the writes fail the same way.
TEST_F(UpdaterClient, ADiskFullDuringExtractionLeavesTheBundleUntouched) {
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  // Mounting needs privileges; when it fails, the test falls back to a file-size limit.
  const bool mounted = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") == 0;
  const fs::path bundle_dir = (mounted ? small : dir_.path()) / "bundle";
  // On tmpfs the bundle is copied into the 2 MB filesystem, where the 8,000,000-byte blob cannot
  // fit.
  if (mounted) fs::copy(bundle(), bundle_dir, fs::copy_options::recursive);
  const auto before = picture(bundle_dir);
  auto release = serve({"file:brevanto-desktop:x:755", "big:resources/blob:8000000"});
  auto bytes = read_bytes(server_.root() / "pkg.tar.gz");
  auto updater = platform::make_updater({.pubkey = base64_of_file(TEST_PUBLIC_KEY),
                                         .current_version = "0.10.4",
                                         .bundle_dir = bundle_dir,
                                         .executable_name = "brevanto-desktop"});
  // Without an endpoint, make_updater must fail.
  ASSERT_FALSE(updater) << "no endpoint";
  updater = platform::make_updater({.endpoint = "https://127.0.0.1/latest.json",
                                    .pubkey = base64_of_file(TEST_PUBLIC_KEY),
                                    .current_version = "0.10.4",
                                    .bundle_dir = bundle_dir,
                                    .executable_name = "brevanto-desktop"});
  ASSERT_TRUE(updater);
  rlimit old{};
  if (!mounted) {
    // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the
    // process; the soft limit is then 1 MiB.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  auto installed = (*updater)->install(release, package_file(server_.root(), bytes));
  // Restored straight after install, before any assertion can return early.
  if (!mounted) setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("could not write the update"), std::string::npos) << installed.error();
  EXPECT_EQ(picture(bundle_dir), before);
  // On tmpfs the parent folder holds only the bundle. Otherwise it is dir_, which also holds the
  // "small" folder, so two entries are expected.
  EXPECT_EQ(std::distance(fs::directory_iterator(bundle_dir.parent_path()), {}), mounted ? 1 : 2);
  if (mounted) umount(small.c_str());
}

}  // namespace
}  // namespace shell::testing
