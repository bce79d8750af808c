#include "bridge/dispatch.h"

namespace shell::bridge {

bool dispatch_page_command(platform::App&, platform::PageCall) {
  // No command is handled yet; the layer answers unknown commands itself.
  return false;
}

}  // namespace shell::bridge
