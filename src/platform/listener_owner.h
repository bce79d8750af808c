#pragma once
// Who listens on a loopback port: the answer that tells a port nobody holds from one another user holds.

#include <expected>
#include <string>

namespace shell::platform {

enum class ListenerOwner {
  nobody,        // no socket takes connections to 127.0.0.1 at the port
  this_user,     // at least one does, and every one that does belongs to this process's user
  another_user,  // one that does belongs to another user
};

// Who listens on a loopback port, or why the owners cannot be told (the causes, as the system gave them).
using ListenerCheck = std::expected<ListenerOwner, std::string>;

}  // namespace shell::platform
