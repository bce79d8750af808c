/*
 * Reads and writes whole files through descriptors owned by UniqueFd, retrying calls a signal cut
 * short; replace_whole_file builds on write_whole_file and a rename.
 */
#include "util/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/os_error.h"
#include "util/unique_fd.h"

namespace shell::util {
namespace detail {

std::unexpected<std::string> last_error() { return std::unexpected(os_error_text(errno)); }

}  // namespace detail

// Reads 64 KiB at a time until read returns 0; EINTR retries, and any other error discards what
// was read so far.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return detail::last_error();
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return detail::last_error();
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view content,
                                                  DiskSync sync) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return detail::last_error();
  while (!content.empty()) {
    // A short write is continued from where it stopped, so the loop ends only once every byte of
    // content is written or an error occurs.
    const ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return detail::last_error();
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (sync == DiskSync::wait && ::fsync(fd.get()) != 0) return detail::last_error();
  // A failure of close is reported too, through the error number it returns (0 on success).
  if (const int error = fd.close(); error != 0) return std::unexpected(os_error_text(error));
  return {};
}

std::expected<void, std::string> replace_whole_file(const std::filesystem::path& path,
                                                    std::string_view content, DiskSync sync) {
  // The temporary sits in the same directory, so the rename replaces path in one step; a leftover
  // "<path>.tmp" is simply truncated by the write.
  const std::filesystem::path temporary = path.string() + ".tmp";
  auto written = write_whole_file(temporary, content, sync);
  // The rename runs only after a successful write, so path never receives a partly written file.
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) written = detail::last_error();
  if (!written) {
    std::error_code ignored;
    // Removal errors are ignored so that the write or rename error is the one returned.
    std::filesystem::remove(temporary, ignored);
  }
  return written;
}

}  // namespace shell::util
