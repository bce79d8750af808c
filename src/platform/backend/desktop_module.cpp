/*
 * Finds the desktop backend's module beside the running executable and loads it with every symbol
 * bound at once. It then looks up the module's entry and returns it as the builder function. Each
 * failure comes back as a text naming the file or the missing entry.
 */
#include "platform/backend/desktop_module.h"

#include <dlfcn.h>

#include "platform/linux/paths.h"

namespace shell::platform::backend {

std::expected<BuildDesktopApp, std::string> load_desktop_module() {
  const auto executable = linux::executable_path();
  if (!executable) return std::unexpected("the desktop backend cannot be found: " + executable.error());
  const auto path = executable->parent_path() / gtk::MODULE_FILE_NAME;
  // Never closed: the backend's code and the objects it makes live as long as the process.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // dlerror may return null, and the module's path then stands as the message.
    const char* error = ::dlerror();
    return std::unexpected("the desktop backend cannot be loaded: " +
                           (error ? std::string(error) : path.string()));
  }
  void* entry = ::dlsym(module, gtk::MODULE_ENTRY);
  if (entry == nullptr)
    return std::unexpected("the desktop backend " + path.string() + " has no entry " + gtk::MODULE_ENTRY);
  // The looked-up symbol is cast to the builder's function type, which is declared from
  // brevanto_build_gtk_app.
  return reinterpret_cast<BuildDesktopApp>(entry);
}

}  // namespace shell::platform::backend
