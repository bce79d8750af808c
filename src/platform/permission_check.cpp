/*
 * Decides whether a page may run a command. Capabilities that cover the caller's window and origin
 * are resolved, through nested permission sets, into per-owner permissions, and their allow and
 * deny lists are matched against the command. Permission identifiers split at the last ':' into
 * owner and name, commands split at the first '|', and a grant counts only when both name the same
 * owner. check_capability uses the same resolution to reject a capability whose identifier
 * resolves to nothing.
 */
#include "platform/permission_check.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "util/url.h"

namespace shell::platform {
namespace {

constexpr std::string_view APP_OWNER = "__app-acl__";
// Permission sets may name sets; a cycle or a chain deeper than this names nothing.
constexpr int MAX_SET_DEPTH = 8;

struct Grant {
  std::string_view owner;
  const Permission* permission;
};

// "core:window:allow-start-dragging" → ("core:window", "allow-start-dragging"); a bare name is the app's.
std::pair<std::string_view, std::string_view> split_identifier(std::string_view identifier) {
  // An identifier ending in ':' yields an empty name, which resolve refuses.
  std::size_t colon = identifier.rfind(':');
  if (colon == std::string_view::npos) return {APP_OWNER, identifier};
  return {identifier.substr(0, colon), identifier.substr(colon + 1)};
}

// "core:event|listen" → ("core:event", "listen"); a bare command is the app's.
std::pair<std::string_view, std::string_view> split_command(std::string_view command) {
  std::size_t bar = command.find('|');
  if (bar == std::string_view::npos) return {APP_OWNER, command};
  return {command.substr(0, bar), command.substr(bar + 1)};
}

const std::vector<std::string>* set_members(const PermissionManifest& manifest, const std::string& name) {
  if (auto set = manifest.permission_sets.find(name); set != manifest.permission_sets.end())
    return &set->second;
  // An explicit set named "default" takes precedence over the manifest's default_set.
  if (name == "default" && manifest.default_set) return &*manifest.default_set;
  return nullptr;
}

// Appends the permissions `identifier` names to `out`; false when it (or a set member) names nothing.
bool resolve(const Manifests& manifests, std::string_view identifier, std::vector<Grant>& out,
             int depth = 0) {
  auto [owner, name] = split_identifier(identifier);
  // The top identifier has depth 0, so identifiers at depths 0 through MAX_SET_DEPTH resolve; a
  // cycle recurses until the depth passes that bound and then fails.
  if (owner.empty() || name.empty() || depth > MAX_SET_DEPTH) return false;
  auto manifest = manifests.find(std::string(owner));
  if (manifest == manifests.end()) return false;
  const PermissionManifest& entries = manifest->second;
  // A permission of that name wins over a set of the same name.
  if (auto permission = entries.permissions.find(std::string(name));
      permission != entries.permissions.end()) {
    out.push_back({manifest->first, &permission->second});
    return true;
  }
  const std::vector<std::string>* members = set_members(entries, std::string(name));
  if (!members) return false;
  for (const std::string& member : *members) {
    // Unqualified members belong to the set's own manifest: the member "allow-x" in "core:window"
    // becomes "core:window:allow-x".
    std::string qualified = member.find(':') == std::string::npos ? manifest->first + ":" + member : member;
    // One member naming nothing fails the whole identifier, though grants already appended stay in
    // `out`; both callers throw their vector away on failure.
    if (!resolve(manifests, qualified, out, depth + 1)) return false;
  }
  return true;
}

// "scheme://host[:port]" of an address as libcurl parses it, the scheme's default port filled in.
std::optional<std::string> origin_of(const std::string& url) {
  const auto parts = util::parse_url(url, {.any_scheme = true});
  if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return std::nullopt;
  return *parts->scheme + "://" + *parts->host + (parts->port ? ":" + *parts->port : "");
}

bool covers(const Capability& capability, const Caller& caller, const std::string& origin) {
  const auto& windows = capability.windows;
  if (std::find(windows.begin(), windows.end(), caller.window_label) == windows.end()) return false;
  // The local origin must match exactly; remote origins go through origin_of first, so a path or a
  // trailing slash on a configured origin does not matter.
  if (capability.local && origin == LOCAL_ORIGIN) return true;
  return std::any_of(capability.remote_origins.begin(), capability.remote_origins.end(),
                     [&](const std::string& remote) { return origin_of(remote) == origin; });
}

bool lists(const std::vector<std::string>& commands, std::string_view command) {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

}  // namespace

bool command_allowed(const Manifests& manifests, const std::vector<Capability>& capabilities,
                     const Caller& caller, const std::string& command) {
  auto [owner, name] = split_command(command);
  auto origin = origin_of(caller.url);
  // A caller address without a host, or a command such as "dialog|" with no name, is refused
  // outright.
  if (!origin || name.empty()) return false;
  bool allowed = false;
  for (const Capability& capability : capabilities) {
    if (!covers(capability, caller, *origin)) continue;
    for (const std::string& identifier : capability.permissions) {
      std::vector<Grant> grants;
      if (!resolve(manifests, identifier, grants)) continue;
      for (const Grant& grant : grants) {
        if (grant.owner != owner) continue;
        // The denial returns at once, even when an earlier grant already allowed the command;
        // grants of other owners never count either way.
        if (lists(grant.permission->commands_denied, name)) return false;  // a denial wins over any grant
        allowed = allowed || lists(grant.permission->commands_allowed, name);
      }
    }
  }
  return allowed;
}

std::optional<std::uint16_t> loopback_origin_port(const std::string& url) {
  const auto parts = util::parse_url(url, {.any_scheme = true});
  if (!parts || parts->host != "127.0.0.1" || !parts->port) return std::nullopt;
  std::uint16_t port = 0;
  const auto& text = *parts->port;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Trailing text makes from_chars stop short and a value above 65535 makes it fail, so neither
  // gives a port.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

std::expected<void, std::string> check_capability(const Manifests& manifests, const Capability& capability) {
  for (const std::string& identifier : capability.permissions) {
    std::vector<Grant> grants;
    if (!resolve(manifests, identifier, grants)) {
      return std::unexpected("permission \"" + identifier + "\" names no permission of the manifests");
    }
  }
  return {};
}

}  // namespace shell::platform
