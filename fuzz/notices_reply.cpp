// The core's notices reply, and the choice of the notices to show.
#include "fuzz_input.h"
#include "ui/notices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto notices = shell::ui::parse_notices_reply(shell::fuzz::as_text(data, size));
  if (notices) (void)shell::ui::notices_to_show(std::move(*notices));
  return 0;
}
