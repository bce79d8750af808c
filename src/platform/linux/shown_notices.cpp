#include "platform/linux/shown_notices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>

#include "platform/linux/paths.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace shell::platform::linux {

std::filesystem::path shown_notices_file(const std::string& identifier) {
  const auto runtime = xdg_runtime_dir();
  if (runtime.empty() || !is_plain_file_name(identifier)) return {};
  return runtime / (identifier + "-notifications");
}

std::expected<void, std::string> record_shown_notice(const std::filesystem::path& file,
                                                     const std::string& service, std::uint32_t id) {
  util::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(util::os_error_text(errno));
  const std::string line = service + " " + std::to_string(id) + "\n";
  const ssize_t written = ::write(fd.get(), line.data(), line.size());
  if (written < 0) return std::unexpected(util::os_error_text(errno));
  if (static_cast<std::size_t>(written) != line.size()) return std::unexpected("short write");
  return {};
}

std::vector<std::uint32_t> take_shown_notices(const std::filesystem::path& file, const std::string& service) {
  std::filesystem::path taken = file;
  taken += ".closing";
  std::error_code error;
  std::filesystem::rename(file, taken, error);
  if (error) return {};
  const auto text = util::read_whole_file(taken);
  std::filesystem::remove(taken, error);
  if (!text) return {};
  std::vector<std::uint32_t> ids;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    if (space == std::string::npos || line.compare(0, space, service) != 0 || space != service.size())
      continue;
    std::uint32_t id = 0;
    const char* first = line.data() + space + 1;
    const char* last = line.data() + line.size();
    const auto [end, failure] = std::from_chars(first, last, id);
    if (failure == std::errc() && end == last && first != last) ids.push_back(id);
  }
  return ids;
}

}  // namespace shell::platform::linux
