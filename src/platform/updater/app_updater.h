#pragma once
// The updater client of the running application, as `App::create_updater` hands it out: made from the
// configured endpoint and verification key for the bundle in `bundle_dir` (in a test run, the test's key and
// endpoint from the environment). Fails when the configuration is unusable. Any thread.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/app_config.h"
#include "platform/updater.h"

namespace shell::platform::updater {

std::expected<std::unique_ptr<Updater>, std::string> make_app_updater(
    const AppConfig& config, const std::filesystem::path& bundle_dir);

}  // namespace shell::platform::updater
