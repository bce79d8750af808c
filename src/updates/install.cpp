/*
 * Creates a new updater client on each call and hands it the package; if the client cannot be
 * created, the install fails with that message.
 */
#include "updates/install.h"

namespace shell::updates {

std::expected<void, std::string> install_package(platform::App& app, const state::UpdateRecord& update,
                                                 const platform::PackageFile& package) {
  auto client = app.create_updater();
  if (!client) return std::unexpected(client.error());
  return (*client)->install(update, package);
}

}  // namespace shell::updates
