#include <cstdlib>

#include "platform/app_base.h"
#include "platform/updater.h"
#include "platform/updater/bundle_swap.h"
#include "platform/updater/https_get.h"
#include "platform/updater/manifest.h"
#include "platform/updater/minisign.h"

namespace shell::platform {
namespace {

constexpr std::uint64_t PACKAGE_MAX_BYTES = std::uint64_t{1} << 30;

class UpdaterClient final : public Updater {
 public:
  UpdaterClient(UpdaterConfig config, updater::MinisignKey key) : config_(std::move(config)), key_(key) {}

  std::expected<std::optional<UpdateRelease>, std::string> check() override {
    auto body = updater::https_get({.url = config_.endpoint,
                                    .max_bytes = updater::MANIFEST_MAX_BYTES,
                                    .extra_ca = config_.extra_ca,
                                    .status_error = "Update check failed with status: "});
    if (!body) return std::unexpected(body.error());
    const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    return updater::read_release_manifest(text, config_.current_version, updater::platform_key());
  }

  std::expected<std::vector<std::uint8_t>, std::string> download(
      const UpdateRelease& release, const DownloadCallbacks& callbacks) override {
    auto bytes = updater::https_get({.url = release.url,
                                     .accept = "application/octet-stream",
                                     .max_bytes = PACKAGE_MAX_BYTES,
                                     .extra_ca = config_.extra_ca,
                                     .callbacks = &callbacks,
                                     .status_error = "Download request failed with status: "});
    if (!bytes) return bytes;
    if (auto verified = updater::verify_minisign(*bytes, release.signature, key_); !verified)
      return std::unexpected(verified.error());
    return bytes;
  }

  std::expected<void, std::string> install(const UpdateRelease& release,
                                           const std::vector<std::uint8_t>& bytes) override {
    if (auto verified = updater::verify_minisign(bytes, release.signature, key_); !verified)
      return std::unexpected(verified.error());
    return updater::swap_in_package(bytes, config_.bundle_dir, config_.executable_name);
  }

 private:
  const UpdaterConfig config_;
  const updater::MinisignKey key_;
};

bool test_run() {
  const char* data_dir = std::getenv("BREVANTO_DESKTOP_DATA_DIR");
  return data_dir && *data_dir;
}

std::optional<std::string> test_env(const char* name) {
  const char* value = std::getenv(name);
  if (!test_run() || !value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::expected<std::unique_ptr<Updater>, std::string> make_updater(UpdaterConfig config) {
  auto key = updater::parse_embedded_public_key(config.pubkey);
  if (!key) return std::unexpected("the update key is unusable: " + key.error());
  if (config.endpoint.empty()) return std::unexpected(std::string("no update endpoint is configured"));
  return std::make_unique<UpdaterClient>(std::move(config), *key);
}

std::expected<std::unique_ptr<Updater>, std::string> AppBase::create_updater() {
  std::error_code ignored;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
  UpdaterConfig updater_config{.endpoint = config().updater_endpoint,
                               .pubkey = config().updater_pubkey,
                               .current_version = config().version,
                               .bundle_dir = executable_dir(),
                               .executable_name = executable.filename().string()};
  // In a test run only, the endpoint and one extra trusted CA may come from the environment.
  // A test run never reaches the real update server.
  if (auto endpoint = test_env("BREVANTO_DESKTOP_TEST_UPDATE_ENDPOINT")) {
    updater_config.endpoint = *endpoint;
  } else if (test_run()) {
    return std::unexpected(std::string("no update endpoint in this test run"));
  }
  if (auto ca = test_env("BREVANTO_DESKTOP_TEST_CA")) updater_config.extra_ca = *ca;
  return make_updater(std::move(updater_config));
}

}  // namespace shell::platform
