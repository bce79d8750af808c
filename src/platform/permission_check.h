#pragma once
// The layer's check of one page command against the granted capabilities. Application commands are bare
// names ("set_pref"); the framework's are "<owner>|<command>" with the owner's manifest key
// ("core:window|start_dragging", "dialog|open"). A framework permission "<owner>:allow-<command with - for
// _>" allows "<owner>|<command>".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/permissions.h"

namespace shell::platform {

// True when some capability matching the caller (window label, and the caller's origin equal to one of its
// remote origins, or the local origin when it covers local pages) grants a permission that allows `command`
// and none denies it. Pure; any thread.
bool command_allowed(const Manifests& manifests, const std::vector<Capability>& capabilities,
                     const Caller& caller, const std::string& command);

// The port of an address on the loopback host "127.0.0.1" (the scheme's default when it names none); none for
// any other address. Whoever listens on that port serves the address, so the layer trusts such a page only
// while the listener is this user's. Pure; any thread.
std::optional<std::uint16_t> loopback_origin_port(const std::string& url);

// Checks that every permission identifier of `capability` names a permission, a permission set or the
// default set of a manifest ("<owner>:<name>"; a bare name is one of "__app-acl__"). Fails with a message
// naming the first identifier that names nothing. Pure; any thread.
std::expected<void, std::string> check_capability(const Manifests& manifests, const Capability& capability);

}  // namespace shell::platform
