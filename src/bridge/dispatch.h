#pragma once
// The one handler of page commands. The layer has already checked the caller's permission.

#include "platform/app.h"

namespace shell::bridge {

// True when `call.command` is one of the shell's commands; the call is then answered exactly once, now or
// later. False for any other name, leaving the call untouched. Main thread.
bool dispatch_page_command(platform::App& app, platform::PageCall call);

}  // namespace shell::bridge
