#pragma once
// The backends and the private desktop of tests/e2e, under the names the desktop tests use.

#include "../e2e/backends.h"

namespace shell::desktop_test {

using e2e::alive;
using e2e::Backend;
using e2e::backend_name;
using e2e::command_name;
using e2e::descendants;
using e2e::DesktopSession;
using e2e::options_for;

}  // namespace shell::desktop_test
