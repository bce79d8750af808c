#include "updates/install.h"

namespace shell::updates {

std::expected<void, std::string> install_package(const UpdateRecord&, const std::vector<std::uint8_t>&) {
  // The bundle swap arrives with the updater client; until then nothing is ever installed.
  return std::unexpected(std::string("установщик обновлений недоступен в этой сборке"));
}

}  // namespace shell::updates
