/*
 * Keeps the Dock badge and the Dock icon in step with the core's status and theme.
 * update_dock_badge reads the awaiting count under its mutex and the dockBadge setting from a
 * snapshot before it calls the app. For a holiday icon, check_holiday_icon validates the path and
 * read_holiday_icon validates the bytes through one descriptor. update_holiday_icon chains the
 * two, records the icon key under tray_icon_name_mutex, then sets the icon or resets it.
 */
#include "ui/dock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "log/log.h"
#include "platform/png.h"
#include "prefs/prefs_store.h"
#include "status/tray_icon.h"
#include "ui/window_control.h"
#include "util/os_error.h"
#include "util/text.h"
#include "util/unique_fd.h"

namespace shell::ui {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Wraps a reason so each refusal converts to the error side of any std::expected with a string
// error.
std::unexpected<std::string> refuse(std::string why) { return std::unexpected(std::move(why)); }

}  // namespace

void update_dock_badge(state::AppState& state) {
  std::int64_t n = 0;
  {
    std::lock_guard lock(state.last_status_mutex);
    // The count is copied out so the lock is not held while the app is called. With no status yet
    // it stays 0, which removes the badge.
    if (state.last_status) n = state.last_status->awaiting_me;
  }
  const bool on = prefs::settings_snapshot(state.prefs).dock_badge;
  if (!state.app.window(MAIN_WINDOW_LABEL)) return;
  state.app.set_dock_badge(on && n >= 1 ? std::optional<std::string>(std::to_string(n)) : std::nullopt);
}

std::expected<fs::path, std::string> check_holiday_icon(const fs::path& data_dir, const std::string& icon) {
  std::error_code ec;
  const fs::path themes = fs::canonical(data_dir / "themes", ec);
  if (ec) return refuse("themes: " + util::os_error_text(ec));
  const fs::path path = fs::canonical(fs::absolute(icon, ec), ec);
  if (ec) return refuse("icon: " + util::os_error_text(ec));
  const std::string name = path.filename().string();
  if (name.empty() || !util::is_valid_utf8(name)) return refuse("no readable name");
  // themes must be a whole prefix of path, and path needs at least one more component, so the
  // themes directory itself is refused.
  const auto [t_end, p_end] = std::mismatch(themes.begin(), themes.end(), path.begin(), path.end());
  if (t_end != themes.end() || p_end == path.end()) return refuse("outside themes");
  if (name.size() <= 4 || !name.starts_with("icon-") || !name.ends_with(".png")) return refuse("name");
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return refuse("not a regular file");
  const auto size = fs::file_size(path, ec);
  if (ec || size > THEME_ICON_MAX_BYTES) return refuse("too large");
  return path;
}

std::expected<std::vector<std::uint8_t>, std::string> read_holiday_icon(const fs::path& path) {
  // O_NOFOLLOW refuses a link swapped in after the check. O_NONBLOCK keeps open from waiting on a
  // special file before fstat rejects it.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return refuse(util::os_error_text(errno));
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
      static_cast<std::uintmax_t>(before.st_size) > THEME_ICON_MAX_BYTES)
    return refuse("not a small regular file");
  // One byte more than allowed is read, so growth while reading shows.
  std::vector<std::uint8_t> bytes(THEME_ICON_MAX_BYTES + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(util::os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  struct stat after {};
  // The read is accepted only if the bytes read equal the size seen at open and the size and
  // modification time are unchanged afterwards. A file that grew past the limit yields limit + 1
  // bytes, which cannot match.
  if (::fstat(fd.get(), &after) != 0 || got != static_cast<std::size_t>(before.st_size) ||
      after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
    return refuse("changed while read");
  bytes.resize(got);
  if (bytes.size() < PNG_SIGNATURE.size() ||
      !std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin()))
    return refuse("not a PNG");
  // The bytes are decoded only to refuse ones that fail; update_holiday_icon decodes them again
  // for the image.
  if (auto image = platform::decode_png(bytes); !image) return refuse(image.error());
  return bytes;
}

void update_holiday_icon(state::AppState& state, const std::optional<state::Theme>& theme) {
  const auto& data_dir = state.core->data_dir;
  std::optional<fs::path> path;
  if (theme && theme->icon)
    if (auto checked = check_holiday_icon(data_dir, *theme->icon)) path = std::move(*checked);
  const std::string key = path ? path->string() : std::string();
  {
    std::lock_guard lock(state.tray_icon_name_mutex);
    // The key is recorded before reading, so an icon that then fails is not retried until the key
    // changes. An empty key stands for the application's own icon. When nothing is recorded yet it
    // also matches, leaving the icon as it is.
    if (state.tray_icon_name.value_or(std::string()) == key) return;
    state.tray_icon_name = key;
  }
  if (path) {
    if (auto bytes = read_holiday_icon(*path)) {
      if (auto image = platform::decode_png(*bytes)) {
        log::write_log_line(data_dir, "holiday icon: " + theme->id);
        state.app.set_dock_icon(std::move(*image));
        return;
      }
    }
  }
  log::write_log_line(data_dir, "holiday icon: обычный");
  state.app.set_dock_icon(std::nullopt);
}

}  // namespace shell::ui
