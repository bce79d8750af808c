/*
 * Builds the "bridge" capability, which grants the page served from the local port its permissions
 * in the main window. The capability is checked against the permission manifests before it is
 * returned, and the process aborts with a message on stderr when the check fails.
 */
#include "config/permissions.h"

#include <cstdio>
#include <cstdlib>

#include "config/permission_manifests.h"
#include "platform/permission_check.h"

namespace shell::config {

platform::Capability bridge_capability(std::uint16_t port) {
  platform::Capability capability{
      .identifier = "bridge",
      .description = "",
      .local = true,
      .remote_origins = {"http://127.0.0.1:" + std::to_string(port)},
      .windows = {"main"},
      .permissions = std::vector<std::string>(BRIDGE_PERMISSIONS.begin(), BRIDGE_PERMISSIONS.end()),
  };
  if (auto checked = platform::check_capability(permission_manifests(), capability); !checked) {
    std::fprintf(stderr, "capability \"bridge\": %s\n", checked.error().c_str());
    std::abort();
  }
  return capability;
}

}  // namespace shell::config
