// The core's status reply: as printed by the command, and as an HTTP answer; a reply read twice a few minutes
// apart also goes through the estimate of the time left.
#include <chrono>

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
    using namespace std::chrono_literals;
    const std::chrono::steady_clock::time_point start{};
    std::deque<state::EtaSample> samples;
    state::Status first = *status;
    first.done = 0;
    first.failed = 0;
    (void)status::estimate_eta_minutes(samples, first, start, 10min, 1min);
    const auto eta = status::estimate_eta_minutes(samples, *status, start + 3min, 10min, 1min);
    if (eta) fuzz::expect(*eta >= 1, "an estimate is at least one minute");
  }
  (void)status::reply_lines_last_first(text);
  (void)status::read_status_http_reply(text);
  return 0;
}
