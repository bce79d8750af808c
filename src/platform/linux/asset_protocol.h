#pragma once
// Serving the embedded pages on the application's own origin: the file's bytes unpacked from the asset
// table, its media type, and for HTML pages the content security policy with the script hashes added.

#include <string>

#include "platform/app_config.h"

namespace shell::platform::linux {

struct AssetResponse {
  int status = 404;
  std::string mime;
  std::string content_security_policy;  // HTML pages only
  std::string body;
};

// `path` is the request's path ("/", "/index.html", "/splash.js?x"); "/" serves "/index.html". A missing file
// gives 404, a stream that does not unpack 500. Any thread.
AssetResponse serve_asset(const AssetTable& assets, const std::string& policy, const std::string& path);
// `policy` with `hashes` appended to its script-src directive (added when it has none).
std::string policy_with_script_hashes(const std::string& policy, const std::vector<std::string>& hashes);

}  // namespace shell::platform::linux
