#include "platform/linux/shown_notices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/linux/paths.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace shell::platform::linux {
namespace {

// A line's longest form: a bus name (at most 255 characters), a space, an identifier, a line feed.
constexpr std::size_t SHOWN_NOTICE_LINE_MAX = 300;

std::unexpected<std::string> last_error() { return std::unexpected(util::os_error_text(errno)); }

// The record's first bytes, as many as SHOWN_NOTICES_MAX of the longest lines take; none when it is not a
// regular file reached without a symbolic link.
std::string read_record_head(const std::filesystem::path& file) {
  // Non-blocking: a pipe planted at the path must not hold the reader.
  util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string text(SHOWN_NOTICES_MAX * SHOWN_NOTICE_LINE_MAX, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  return text;
}

std::optional<ShownNotice> parse_line(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  ShownNotice notice{.service = std::string(line.substr(0, space))};
  const char* first = line.data() + space + 1;
  const char* last = line.data() + line.size();
  const auto [end, failure] = std::from_chars(first, last, notice.id);
  if (failure != std::errc() || end != last || first == last) return std::nullopt;
  return notice;
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view content) {
  // Whatever lies at the path (a leftover of a killed writer, or a planted link) goes first; O_EXCL then
  // makes the file anew and never follows a link.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
  util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return last_error();
  while (!content.empty()) {
    const ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (const int error = fd.close(); error != 0) return std::unexpected(util::os_error_text(error));
  return {};
}

}  // namespace

std::filesystem::path shown_notices_file(const std::string& identifier) {
  const auto runtime = xdg_runtime_dir();
  if (runtime.empty() || !is_plain_file_name(identifier)) return {};
  return runtime / (identifier + "-notifications");
}

std::vector<ShownNotice> read_shown_notices(const std::filesystem::path& file) {
  const std::string text = read_record_head(file);
  std::vector<ShownNotice> shown;
  std::string_view rest = text;
  while (!rest.empty() && shown.size() < SHOWN_NOTICES_MAX) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short by the read's bound, or by a killed writer
    if (auto notice = parse_line(rest.substr(0, end))) shown.push_back(std::move(*notice));
    rest.remove_prefix(end + 1);
  }
  return shown;
}

std::expected<void, std::string> write_shown_notices(const std::filesystem::path& file,
                                                     const std::vector<ShownNotice>& shown) {
  if (shown.empty()) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return last_error();
    return {};
  }
  std::string text;
  const std::size_t skipped = shown.size() > SHOWN_NOTICES_MAX ? shown.size() - SHOWN_NOTICES_MAX : 0;
  for (auto notice = shown.begin() + static_cast<std::ptrdiff_t>(skipped); notice != shown.end(); ++notice)
    text += notice->service + " " + std::to_string(notice->id) + "\n";
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  auto written = write_new_file(temporary, text);
  // rename replaces whatever is at the record's path, a link included, without following it.
  if (written && ::rename(temporary.c_str(), file.c_str()) != 0) written = last_error();
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace shell::platform::linux
