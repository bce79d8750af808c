#pragma once
// The layer's check of one page command against the granted capabilities. Application commands are bare
// names ("set_pref"); the framework's are "<owner>|<command>" with the owner's manifest key
// ("core:window|start_dragging", "dialog|open"). A framework permission "<owner>:allow-<command with - for _>"
// allows "<owner>|<command>".

#include <string>
#include <vector>

#include "platform/permissions.h"

namespace shell::platform {

// True when some capability matching the caller (window label, and the caller's origin equal to one of its
// remote origins, or the local origin when it covers local pages) grants a permission that allows `command`
// and none denies it. Pure; any thread.
bool command_allowed(const Manifests& manifests, const std::vector<Capability>& capabilities,
                     const Caller& caller, const std::string& command);

}  // namespace shell::platform
