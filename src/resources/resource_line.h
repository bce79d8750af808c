#pragma once
// The resource line of the menu-bar menu: model memory and CPU share in the interface language. Any thread.

#include <cstdint>
#include <string>

#include "state/monitor_state.h"

namespace shell::resources {

// Model memory in GiB with exactly one decimal and a decimal comma; the decimal is rounded to nearest, a tie
// going to the even digit: 1536 MiB gives "1,5", 256 gives "0,2", 1280 gives "1,2".
std::string format_model_gb(std::uint64_t mem_mb);

// Shell plus model CPU, rounded to the nearest integer with halves away from zero, in plain digits.
std::string format_cpu_total(double shell_cpu, double model_cpu);

// The line for `snapshot`, through `translate_with_args`:
// "Модель: {gb} ГБ · процессор {cpu}%" while the model server runs with a known model size,
// "Модель не загружена · процессор {cpu}%" while it runs with 0 MiB,
// "Модель не запущена · процессор {cpu}%" without a model-server process.
std::string resource_line(const state::ResourceSnapshot& snapshot);

}  // namespace shell::resources
