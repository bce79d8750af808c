#pragma once
// The resource monitor's state (filled in by the resource monitor).

namespace shell::resources {

struct MonitorState {};

}  // namespace shell::resources
