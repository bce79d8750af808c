#include "bridge/shell_hooks.h"

namespace shell::bridge {
namespace {

// Written once at assembly before the loop starts any thread that reads it.
ShellHooks& hooks() {
  static ShellHooks installed;
  return installed;
}

}  // namespace

void install_shell_hooks(ShellHooks hooks_to_install) { hooks() = std::move(hooks_to_install); }

const ShellHooks& shell_hooks() { return hooks(); }

}  // namespace shell::bridge
