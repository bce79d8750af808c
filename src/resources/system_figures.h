#pragma once
// Battery and memory figures and the readers of the texts they come from: the Linux files under /sys and
// /proc, and the output of the macOS programs pmset and vm_stat (read where those programs exist). Pure
// parsers and plain file reads; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell::resources {

struct BatteryFigures {
  bool on_ac = true;
  std::optional<std::int64_t> percent;  // none when no battery reports its charge
};

struct MemoryFigures {
  std::uint64_t total_mb = 0;
  std::uint64_t used_mb = 0;  // never above total_mb
  std::uint64_t swap_mb = 0;
};

// --- Linux ---

// The supplies under `sys_root`/class/power_supply: the charge is the `capacity` of the first supply (by
// name) of type "Battery" that has one; the machine is on mains unless a battery's `status` is "Discharging"
// while no supply of type "Mains" or "USB…" is `online`. No such folder: a machine without a battery (on
// mains, no charge). None when the folder exists but cannot be listed.
std::optional<BatteryFigures> read_linux_battery(const std::filesystem::path& sys_root);

// /proc/meminfo: total = MemTotal, used = MemTotal − MemAvailable, swap = SwapTotal − SwapFree (kB, turned
// into MiB rounded down). None when MemTotal or MemAvailable is missing or unreadable.
std::optional<MemoryFigures> parse_meminfo(std::string_view text);
std::optional<MemoryFigures> read_meminfo(const std::filesystem::path& proc_root);

// The memory pressure of /proc/pressure/memory (pressure stall information): "critical" when the share of
// the last 10 s in which every task waited for memory (`full avg10`) is at least PSI_CRITICAL_FULL_AVG10
// percent, else "warn" when the share in which some task waited (`some avg10`) is at least
// PSI_WARN_SOME_AVG10 percent, else "normal". At those levels reclaim visibly stalls the desktop. None when
// the text lacks a readable `some` line.
inline constexpr double PSI_WARN_SOME_AVG10 = 10.0;
inline constexpr double PSI_CRITICAL_FULL_AVG10 = 10.0;
std::optional<std::string> parse_memory_pressure(std::string_view text);
// The file's level; "normal" when the kernel has no such file, none when it exists but cannot be read.
std::optional<std::string> read_memory_pressure(const std::filesystem::path& proc_root);

// --- macOS programs' output ---

// `pmset -g batt`: on mains unless the text holds "'Battery Power'"; the charge is the run of digits just
// before the first "%" of the first line mentioning "InternalBattery" that has one.
BatteryFigures parse_pmset_batt(std::string_view text);

// `vm_stat`: the page size, the first word after "page size of " on the first line.
std::optional<std::uint64_t> vm_stat_page_size(std::string_view text);
// The number at the end of the first line starting with `prefix` (after its last ":", trimmed, trailing "."
// removed); 0 when there is no such line or it does not read.
std::uint64_t vm_stat_value(std::string_view text, std::string_view prefix);

}  // namespace shell::resources
