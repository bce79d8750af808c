// The Linux readers of system_figures.h.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <expected>
#include <limits>
#include <vector>

#include "resources/ps_rows.h"
#include "resources/system_figures.h"
#include "util/text.h"
#include "util/unique_fd.h"

namespace fs = std::filesystem;

namespace shell::resources {
namespace {

// Reading stops once the text has reached 1 MiB, so it may pass the limit by less than one
// 4096-byte read.
constexpr std::size_t SMALL_FILE_LIMIT = 1 << 20;

// A small kernel file (whose size the kernel reports as 0) read to its end: the text or the error number.
std::expected<std::string, int> read_small_file(const fs::path& path) {
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // The error number itself is returned so that read_memory_pressure can treat ENOENT as a case of
  // its own.
  if (!fd) return std::unexpected(errno);
  std::string text;
  char buffer[4096];
  while (text.size() < SMALL_FILE_LIMIT) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::optional<std::string> read_word(const fs::path& path) {
  const auto text = read_small_file(path);
  if (!text) return std::nullopt;
  // Trimming turns a value such as "Battery\n" into "Battery" for the comparisons below.
  return std::string(util::trim_unicode_whitespace(*text));
}

std::optional<std::uint64_t> meminfo_kib(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The key must be followed directly by ':', so "SwapTotal" does not match "SwapTotalX:". The
    // first word after the colon is parsed and the unit after it is ignored; the first matching
    // line decides, even when its value fails to parse.
    if (!line.starts_with(key) || line.substr(key.size(), 1) != ":") continue;
    const auto words = split_words(line.substr(key.size() + 1));
    if (words.empty()) return std::nullopt;
    return util::parse_decimal(words.front(), std::numeric_limits<std::uint64_t>::max());
  }
  return std::nullopt;
}

// The value of "avg10=" on the line of `text` that starts with `kind`.
std::optional<double> psi_avg10(std::string_view text, std::string_view kind) {
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const auto words = split_words(line);
    // Only the first line starting with `kind` is used: "some avg10=1.50 avg60=0.80 …" gives 1.50,
    // and a malformed or missing avg10 gives none.
    if (words.empty() || words.front() != kind) continue;
    for (const auto word : words) {
      if (!word.starts_with("avg10=")) continue;
      const auto number = word.substr(6);
      double value = 0;
      const auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (error != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
      return value;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<BatteryFigures> read_linux_battery(const fs::path& sys_root) {
  const fs::path folder = sys_root / "class" / "power_supply";
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) {
    // A system without that folder has no supplies, which gives default figures, not a failure;
    // any other error is one.
    if (ec == std::errc::no_such_file_or_directory) return BatteryFigures{};
    return std::nullopt;
  }
  std::vector<fs::path> supplies;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return std::nullopt;
    supplies.push_back(entries->path());
  }
  // Sorting fixes which battery's capacity is used when there are several: the first by path, so
  // BAT0 comes before BAT1.
  std::sort(supplies.begin(), supplies.end());
  BatteryFigures figures;
  bool discharging = false;
  bool mains_online = false;
  for (const auto& supply : supplies) {
    const auto type = read_word(supply / "type");
    if (!type) continue;
    if (*type == "Battery") {
      // Only the first battery with a readable, parsable capacity sets percent; every battery is
      // still read for its status.
      if (!figures.percent)
        if (const auto capacity = read_word(supply / "capacity"))
          if (const auto value = util::parse_decimal(*capacity, std::numeric_limits<std::int64_t>::max()))
            figures.percent = static_cast<std::int64_t>(*value);
      discharging = discharging || read_word(supply / "status") == "Discharging";
    } else if (*type == "Mains" || type->starts_with("USB")) {
      mains_online = mains_online || read_word(supply / "online") == "1";
    }
  }
  // On battery only when some battery discharges and no mains or USB supply is online: BAT0
  // "Discharging" with AC online "0" gives false, and no batteries at all gives true.
  figures.on_ac = !(discharging && !mains_online);
  return figures;
}

std::optional<MemoryFigures> parse_meminfo(std::string_view text) {
  const auto total = meminfo_kib(text, "MemTotal");
  const auto available = meminfo_kib(text, "MemAvailable");
  if (!total || !available) return std::nullopt;
  // Missing swap lines count as 0, so only MemTotal and MemAvailable are required.
  const auto swap_total = meminfo_kib(text, "SwapTotal").value_or(0);
  const auto swap_free = meminfo_kib(text, "SwapFree").value_or(0);
  MemoryFigures figures;
  figures.total_mb = *total / 1024;
  // `available` is clamped to `total` so the unsigned subtraction cannot wrap: total 16000000 KiB
  // and available 4000000 KiB give total_mb 15625 and used_mb 11718.
  figures.used_mb = std::min((*total - std::min(*available, *total)) / 1024, figures.total_mb);
  figures.swap_mb = (swap_total - std::min(swap_free, swap_total)) / 1024;
  return figures;
}

std::optional<MemoryFigures> read_meminfo(const fs::path& proc_root) {
  const auto text = read_small_file(proc_root / "meminfo");
  if (!text) return std::nullopt;
  return parse_meminfo(*text);
}

std::optional<std::string> parse_memory_pressure(std::string_view text) {
  const auto some = psi_avg10(text, "some");
  if (!some) return std::nullopt;
  // "full" is checked first, so a critical full average wins even when "some" is above its warning
  // level; a missing full line counts as 0.
  if (psi_avg10(text, "full").value_or(0) >= PSI_CRITICAL_FULL_AVG10) return "critical";
  if (*some >= PSI_WARN_SOME_AVG10) return "warn";
  return "normal";
}

std::optional<std::string> read_memory_pressure(const fs::path& proc_root) {
  const auto text = read_small_file(proc_root / "pressure" / "memory");
  // A kernel without the pressure file (ENOENT) reads as "normal"; any other read error gives
  // none.
  if (!text) return text.error() == ENOENT ? std::optional<std::string>("normal") : std::nullopt;
  return parse_memory_pressure(*text);
}

}  // namespace shell::resources
