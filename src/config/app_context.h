#pragma once
// The embedded configuration as one value, built once at start-up and handed to the application builder.

#include <expected>
#include <string>

#include "config/embedded_config.h"
#include "config/embedded_data.h"
#include "platform/app_config.h"
#include "platform/permissions.h"
#include "platform/types.h"

namespace shell::config {

struct AppContext {
  EmbeddedConfig config;
  PackageMeta package;
  platform::AssetTable assets;
  platform::Image default_window_icon;
  platform::Manifests manifests;  // "__app-acl__" and the framework's own
};

// Builds the context from the embedded settings and the page table the entry hands over. The only failure is
// a version text that is not a semantic version (a one-line message naming it). Called once, on the entry's
// configuration thread.
std::expected<AppContext, std::string> build_app_context(platform::AssetTable assets);

// The same from a given settings record (the embedded one, or another in tests).
std::expected<AppContext, std::string> assemble_app_context(EmbeddedConfig config,
                                                            platform::AssetTable assets);

// What the application builder takes of the context.
platform::AppConfig to_platform_config(AppContext context);

}  // namespace shell::config
