/*
 * Builds the menu's resource line from a snapshot. format_model_gb turns MiB into tenths of a GiB
 * with exact integer rounding, and format_cpu_total adds the two CPU shares. resource_line picks
 * one of three translated templates by whether the server runs and whether it reports memory.
 */
#include "resources/resource_line.h"

#include <cmath>

#include "i18n/translate.h"

namespace shell::resources {

std::string format_model_gb(std::uint64_t mem_mb) {
  // Tenths of a GiB as an exact fraction over 1024, so the tie of 256 MiB (2.5 tenths) is seen as a tie.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mem_mb) * 10;
  // e.g. 1280 MiB: scaled is 12800, tenths 12, rest 512, a tie with an even digit, so '1,2'.
  auto tenths = static_cast<std::uint64_t>(scaled / 1024);
  const auto rest = static_cast<std::uint64_t>(scaled % 1024);
  // A remainder above half rounds up; exactly half rounds up only from an odd digit.
  if (rest > 512 || (rest == 512 && tenths % 2 == 1)) ++tenths;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

std::string format_cpu_total(double shell_cpu, double model_cpu) {
  const double total = std::round(shell_cpu + model_cpu);
  // A NaN or infinite sum prints as 0 and never reaches the cast, whose result would be undefined
  // for such values.
  if (!std::isfinite(total)) return "0";
  return std::to_string(static_cast<long long>(total));
}

std::string resource_line(const state::ResourceSnapshot& snapshot) {
  const std::string cpu = format_cpu_total(snapshot.shell_cpu, snapshot.model_cpu);
  if (!snapshot.model_running)
    return i18n::translate_with_args("Модель не запущена · процессор {cpu}%", {{"cpu", cpu}});
  // Zero MiB while the server runs means no model is loaded.
  if (snapshot.model_mem_mb == 0)
    return i18n::translate_with_args("Модель не загружена · процессор {cpu}%", {{"cpu", cpu}});
  return i18n::translate_with_args("Модель: {gb} ГБ · процессор {cpu}%",
                                   {{"gb", format_model_gb(snapshot.model_mem_mb)}, {"cpu", cpu}});
}

}  // namespace shell::resources
