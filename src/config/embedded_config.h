#pragma once
// The application's own settings, compiled into the executable. Every other setting of the framework layer
// keeps its default. Constants; any thread.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/semver.h"

namespace shell::config {

inline constexpr const char* PRODUCT_NAME = "Brevanto";
inline constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'";
inline constexpr const char* DESCRIPTION = "Brevanto — локальная сводка по почте";
inline constexpr const char* PACKAGE_NAME = "brevanto-desktop";

struct EmbeddedConfig {
  std::string product_name;
  std::string version;  // the version text; parsed into PackageMeta
  std::string identifier;
  std::string content_security_policy;  // applied to the embedded pages after adding their script hashes
  std::string frontend_dist;            // the page directory, relative to this folder
  bool global_page_api = true;          // the page-side API is a global object on every page
  std::vector<std::string> bundle_icons;
  std::vector<std::string> external_bin;  // placed beside the executable under their last name component
  nlohmann::json updater;                 // {"endpoints": [endpoint], "pubkey": key}
};

// The package information handed out as the application's name and version.
struct PackageMeta {
  std::string name;
  SemVer version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

// The record filled from the constants above and the build settings.
EmbeddedConfig embedded_config();

}  // namespace shell::config
