// children.pid as the next start reads it: one "<name> <pid>" line after another.
#include "core/orphans.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view lines = shell::fuzz::as_text(data, size);
  while (!lines.empty()) {
    const std::size_t before = lines.size();
    const auto orphan = shell::core::next_orphan(lines, 4242);
    if (orphan) shell::fuzz::expect(orphan->second > 0, "an orphan's pid is positive");
    if (!orphan) break;
    shell::fuzz::expect(lines.size() < before, "every orphan read consumes text");
  }
  return 0;
}
