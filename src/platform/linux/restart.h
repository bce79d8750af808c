#pragma once
// The framework's restart on Linux: the process replaces its own image with the same executable and the same
// arguments (execv: the pid stays, so the parent and the session see one process throughout). The
// single-instance claim can be carried across: its descriptor stays open through the exec and the new image
// finds it named in the environment, so there is no moment in which another launch could take the claim.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/unique_fd.h"

namespace shell::platform::linux {

// The environment variable that names the inherited claim's descriptor in the new image.
inline constexpr const char* INHERITED_CLAIM_ENV = "BREVANTO_DESKTOP_INSTANCE_CLAIM";

// Replaces the process image: `executable` with `args` (the program's path first), `claim` (when given)
// kept open across the exec and named in INHERITED_CLAIM_ENV; no other descriptor above the standard
// streams survives the exec, whoever opened it. Flushes stdio first. Returns only when the
// exec failed, with the system's text; the claim is then closed.
std::string exec_restart(const std::filesystem::path& executable, const std::vector<std::string>& args,
                         util::UniqueFd claim);

// The claim descriptor a restart handed to this image, taken out of the environment (the variable is
// removed, the descriptor made close-on-exec again); none when there is none or it does not name an open
// descriptor.
std::optional<util::UniqueFd> take_inherited_claim();

}  // namespace shell::platform::linux
