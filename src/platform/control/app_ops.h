#pragma once
// The control operations every backend serves the same way, through what `AppBase` shares: page calls
// ("invoke"), run events ("exit_requested", "reopen", "open_urls"), the system's terminate request
// ("system_quit"), second launches, intents, and the embedded pages a window would load ("fetch").

#include "platform/app_base.h"
#include "platform/control/control_ops.h"

namespace shell::platform::control {

// Adds those operations to `ops`; `app` must outlive the table.
void add_app_ops(ControlOps& ops, AppBase& app);

}  // namespace shell::platform::control
