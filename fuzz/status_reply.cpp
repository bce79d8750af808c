// The core's status reply: as printed by the command, and as an HTTP answer.
#include "fuzz_input.h"
#include "status/status.h"
#include "status/status_http.h"

using namespace shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  if (const auto status = status::parse_status_reply(text)) {
    (void)status::problem_count(*status);
    (void)status::signed_out(*status);
    (void)status::badge_for_status(*status);
  }
  (void)status::reply_lines_last_first(text);
  (void)status::read_status_http_reply(text);
  return 0;
}
