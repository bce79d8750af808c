/*
 * Implements the platform Updater on top of the HTTPS, manifest, signature and bundle-swap
 * helpers. check fetches the manifest into memory and lets read_release_manifest decide. download
 * streams the package into a file from make_package_file, records its size and verifies its
 * signature. install verifies the file again and then swaps it in. make_app_updater builds the
 * configuration from the app's settings and, only in a test run, from environment overrides.
 * make_updater refuses to build an updater without a key or an endpoint. PackageFile holds its
 * path through a shared_ptr whose deleter removes the file.
 */
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/updater.h"
#include "platform/updater/app_updater.h"
#include "platform/updater/bundle_swap.h"
#include "platform/updater/https_get.h"
#include "platform/updater/manifest.h"
#include "platform/updater/minisign.h"
#include "util/file_io.h"
#include "util/timing.h"

namespace shell::platform {
namespace {

// 1 GiB, used both as the download cap and as the cap for reading a legacy-signed package whole.
constexpr std::uint64_t PACKAGE_MAX_BYTES = std::uint64_t{1} << 30;

class UpdaterClient final : public Updater {
 public:
  UpdaterClient(UpdaterConfig config, updater::MinisignKey key) : config_(std::move(config)), key_(key) {}

  std::expected<std::optional<UpdateRelease>, std::string> check() override {
    // No sink_fd is given, so the body is kept in memory; the manifest size cap bounds it.
    auto body = updater::https_get({.url = config_.endpoint,
                                    .max_bytes = updater::MANIFEST_MAX_BYTES,
                                    .extra_ca = config_.extra_ca,
                                    .status_error = "Update check failed with status: ",
                                    .deadline = util::scaled_timeout(util::UPDATE_CHECK_DEADLINE)});
    if (!body) return std::unexpected(body.error());
    // A view of the response bytes, not a copy. body stays alive until the manifest has been read.
    const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    return updater::read_release_manifest(text, config_.current_version, updater::platform_key());
  }

  std::expected<PackageFile, std::string> download(const UpdateRelease& release,
                                                   const DownloadCallbacks& callbacks) override {
    auto made = updater::make_package_file(config_.bundle_dir);
    if (!made) return std::unexpected(made.error());
    auto [fd, path] = *made;
    // The handle removes the file on every path out, failure or not, once the last copy goes.
    PackageFile file = PackageFile::adopt(path, 0);
    auto got = updater::https_get({.url = release.url,
                                   .accept = "application/octet-stream",
                                   .max_bytes = PACKAGE_MAX_BYTES,
                                   .extra_ca = config_.extra_ca,
                                   .callbacks = &callbacks,
                                   .status_error = "Download request failed with status: ",
                                   .deadline = util::scaled_timeout(util::UPDATE_DOWNLOAD_DEADLINE),
                                   .sink_fd = fd});
    // The descriptor is closed before either result is examined, so it is closed on every path. A
    // transfer error is reported ahead of a close error.
    const bool closed = ::close(fd) == 0;
    if (!got) return std::unexpected(got.error());
    if (!closed) return std::unexpected(std::string("could not store the download"));
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::unexpected("could not store the download: " + error.message());
    file = file.with_size(size);
    // The signature is checked against the closed file on disk. On failure, returning drops file
    // and removes the unverified package.
    if (auto verified =
            updater::verify_minisign_file(*file.path(), release.signature, key_, PACKAGE_MAX_BYTES);
        !verified)
      return std::unexpected(verified.error());
    return file;
  }

  std::expected<void, std::string> install(const UpdateRelease& release,
                                           const PackageFile& package) override {
    if (!package.path()) return std::unexpected(std::string("the package has no file"));
    // The file is checked again right before the swap, so what gets swapped in is what verifies at
    // that moment, not only what verified at download time.
    if (auto verified =
            updater::verify_minisign_file(*package.path(), release.signature, key_, PACKAGE_MAX_BYTES);
        !verified)
      return std::unexpected(verified.error());
    return updater::swap_in_package(*package.path(), config_.bundle_dir, config_.executable_name);
  }

  std::expected<void, std::string> check_can_install() override {
    return updater::check_bundle_replaceable(config_.bundle_dir);
  }

 private:
  const UpdaterConfig config_;
  const updater::MinisignKey key_;
};

bool test_run() {
  const char* data_dir = std::getenv("BREVANTO_DESKTOP_DATA_DIR");
  // A test run is any process whose data-directory variable is set and non-empty.
  return data_dir && *data_dir;
}

std::optional<std::string> test_env(const char* name) {
  const char* value = std::getenv(name);
  // Outside a test run these variables are ignored even when set.
  if (!test_run() || !value || !*value) return std::nullopt;
  return std::string(value);
}

// Why a build embeds no key: a packaged build the package manager updates, or no release key was given.
std::string no_key_reason() {
#if BREVANTO_SELF_UPDATE
  return "this build has no updater: no release key was set at build time (BREVANTO_UPDATE_PUBKEY)";
#else
  return "this build has no updater: self-update is off, the package manager updates the application";
#endif
}

// The key a test run trusts: the public-key file BREVANTO_DESKTOP_TEST_UPDATE_PUBKEY names, as the base64
// of the whole file (the form the build embeds).
std::expected<std::string, std::string> test_key(const std::string& file) {
  // The file is checked as a public key, then re-encoded as base64 of the whole file. That way the
  // test key passes through parse_embedded_public_key exactly like an embedded one.
  auto text = util::read_whole_file(file);
  if (!text) return std::unexpected("cannot read the test update key " + file);
  if (auto key = updater::parse_public_key(*text); !key)
    return std::unexpected("the test update key is unusable: " + key.error());
  // sodium_init is safe to call again (it then returns 1) and is called before the encoder is
  // used.
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium failed to start"));
  // The encoded length includes a terminating NUL, which is trimmed below.
  std::string out(sodium_base64_ENCODED_LEN(text->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text->data()),
                    text->size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

PackageFile PackageFile::adopt(std::filesystem::path path, std::uint64_t size) {
  PackageFile file;
  // The deleter runs when the last copy goes: it removes the file, ignores any removal error, then
  // frees the path.
  file.file_ = std::shared_ptr<const std::filesystem::path>(new std::filesystem::path(std::move(path)),
                                                            [](const std::filesystem::path* owned) {
                                                              std::error_code ignored;
                                                              std::filesystem::remove(*owned, ignored);
                                                              delete owned;
                                                            });
  file.size_ = size;
  return file;
}

PackageFile PackageFile::sized(std::uint64_t size) {
  PackageFile file;
  file.size_ = size;
  return file;
}

void remove_update_leftovers(const std::filesystem::path& bundle_dir) {
  updater::remove_staging_leftovers(bundle_dir);
}

std::expected<std::unique_ptr<Updater>, std::string> make_updater(UpdaterConfig config) {
  // The key is checked first, so a keyless build reports why it has no updater rather than a
  // missing endpoint.
  if (config.pubkey.empty()) return std::unexpected(no_key_reason());
  auto key = updater::parse_embedded_public_key(config.pubkey);
  if (!key) return std::unexpected("the update key is unusable: " + key.error());
  if (config.endpoint.empty()) return std::unexpected(std::string("no update endpoint is configured"));
  return std::make_unique<UpdaterClient>(std::move(config), *key);
}

std::expected<std::unique_ptr<Updater>, std::string> updater::make_app_updater(
    const AppConfig& config, const std::filesystem::path& bundle_dir) {
  std::error_code ignored;
  // The running executable's file name is what the swap needs. If the link cannot be read, the
  // path is empty and so is the name.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
  UpdaterConfig updater_config{.endpoint = config.updater_endpoint,
                               .pubkey = config.updater_pubkey,
                               .current_version = config.version,
                               .bundle_dir = bundle_dir,
                               .executable_name = executable.filename().string()};
  // In a test run only, the key, the endpoint and one extra trusted CA may come from the environment. The
  // test key is trusted nowhere else. A test run never reaches the real update server.
  if (auto file = test_env("BREVANTO_DESKTOP_TEST_UPDATE_PUBKEY")) {
    auto key = test_key(*file);
    if (!key) return std::unexpected(key.error());
    updater_config.pubkey = std::move(*key);
  }
  // In a test run without an endpoint override, creation fails, so the configured endpoint is
  // never contacted.
  if (auto endpoint = test_env("BREVANTO_DESKTOP_TEST_UPDATE_ENDPOINT")) {
    updater_config.endpoint = *endpoint;
  } else if (test_run()) {
    return std::unexpected(std::string("no update endpoint in this test run"));
  }
  // The extra CA reaches https_get as extra_ca, trusted alongside the system's authorities.
  if (auto ca = test_env("BREVANTO_DESKTOP_TEST_CA")) updater_config.extra_ca = *ca;
  return make_updater(std::move(updater_config));
}

}  // namespace shell::platform
