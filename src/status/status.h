#pragma once
// The core's status reply and the progress samples of the time estimate (filled in by the status display).

namespace shell::status {

struct Status {};
struct EtaSample {};

}  // namespace shell::status
