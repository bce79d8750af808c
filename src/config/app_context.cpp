/*
 * Turns the compiled-in settings record into the start-up context and then into the platform
 * builder's configuration. build_app_context passes the embedded record to assemble_app_context.
 * That function parses the version and adds the package metadata, the window icon and the
 * permission manifests. to_platform_config takes the context by value and moves its icon, assets
 * and manifests out.
 */
#include "config/app_context.h"

#include "config/embedded_data.h"
#include "config/permission_manifests.h"

namespace shell::config {

std::expected<AppContext, std::string> build_app_context(platform::AssetTable assets) {
  return assemble_app_context(embedded_config(), std::move(assets));
}

std::expected<AppContext, std::string> assemble_app_context(EmbeddedConfig config,
                                                            platform::AssetTable assets) {
  auto version = parse_semver(config.version);
  // The "version " prefix makes the message name the field that failed to parse.
  if (!version) return std::unexpected("version " + version.error());
  PackageMeta package{
      .name = config.product_name,
      .version = std::move(*version),
      .authors = {},
      .description = DESCRIPTION,
      .package_name = PACKAGE_NAME,
  };
  // The manifests are built afresh here on each call, from the framework's tables plus the
  // application's own.
  return AppContext{
      .config = std::move(config),
      .package = std::move(package),
      .assets = std::move(assets),
      .default_window_icon = embedded_window_icon(),
      .manifests = permission_manifests(),
  };
}

platform::AppConfig to_platform_config(AppContext context) {
  // at() throws when the updater object lacks an endpoint or a key; embedded_config supplies
  // exactly one endpoint and one key, and only the first endpoint is used.
  const nlohmann::json& updater = context.config.updater;
  return platform::AppConfig{
      .product_name = context.package.name,
      .version = context.package.version.to_string(),
      .identifier = context.config.identifier,
      .content_security_policy = context.config.content_security_policy,
      .description = context.package.description,
      .package_name = context.package.package_name,
      .updater_endpoint = updater.at("endpoints").at(0).get<std::string>(),
      .updater_pubkey = updater.at("pubkey").get<std::string>(),
      .default_window_icon = std::move(context.default_window_icon),
      .assets = std::move(context.assets),
      .manifests = std::move(context.manifests),
      .url_schemes = {"brevanto"},
  };
}

}  // namespace shell::config
