#pragma once
// Update check, offer, download and install state (filled in by the updates subsystem).

namespace shell::updates {

struct UpdateState {};

}  // namespace shell::updates
