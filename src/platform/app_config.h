#pragma once
// What the application builder needs of the embedded configuration. Filled by the configuration subsystem.

#include <map>
#include <string>
#include <vector>

#include "platform/permissions.h"
#include "platform/types.h"

namespace shell::platform {

// The embedded page files: per path ("/index.html"), the bytes as one brotli stream.
struct AssetTable {
  std::map<std::string, std::vector<unsigned char>> files;
  // Script hashes added to script-src when an HTML page is served ("'sha256-…'").
  std::vector<std::string> script_hashes;
  // Inline-script hashes per HTML page (empty lists here).
  std::map<std::string, std::vector<std::string>> inline_hashes;
};

struct AppConfig {
  std::string product_name;
  std::string version;  // the package version as text
  std::string identifier;
  std::string content_security_policy;
  std::string description;
  std::string package_name;
  std::string updater_endpoint;
  std::string updater_pubkey;
  Image default_window_icon;
  AssetTable assets;
  Manifests manifests;
  // The URL schemes the application is the handler of; links of these among the launch arguments reach it
  // as the run event of opened URLs.
  std::vector<std::string> url_schemes;
};

}  // namespace shell::platform
