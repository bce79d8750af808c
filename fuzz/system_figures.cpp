// The system readers: /proc/meminfo, /proc/pressure/memory, and the texts of pmset and vm_stat.
#include "resources/system_figures.h"

#include "fuzz_input.h"

using namespace shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  (void)resources::parse_meminfo(text);
  (void)resources::parse_memory_pressure(text);
  (void)resources::parse_pmset_batt(text);
  (void)resources::vm_stat_page_size(text);
  (void)resources::vm_stat_value(text, "Pages free");
  (void)resources::vm_stat_value(text, "");
  return 0;
}
