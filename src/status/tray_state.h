#pragma once
// The menu-bar icon with its items (filled in by the menu-bar icon).

namespace shell::status {

struct TrayState {};

}  // namespace shell::status
