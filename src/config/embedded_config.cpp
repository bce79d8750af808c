#include "config/embedded_config.h"

#include "config/embedded_data.h"

namespace shell::config {

EmbeddedConfig embedded_config() {
  BuildSettings settings = build_settings();
  return EmbeddedConfig{
      .product_name = PRODUCT_NAME,
      .version = settings.version,
      .identifier = settings.identifier,
      .content_security_policy = CONTENT_SECURITY_POLICY,
      .frontend_dist = "../ui",
      .global_page_api = true,
      // Only the icon the window uses: the other bundle sizes and the icon set belong to a macOS bundle.
      .bundle_icons = {"icons/32x32.png"},
      .external_bin = {"binaries/php", "binaries/pdftext"},
      .updater = {{"endpoints", nlohmann::json::array({settings.update_endpoint})},
                  {"pubkey", settings.update_pubkey}},
  };
}

}  // namespace shell::config
