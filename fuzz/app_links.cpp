// App links ("brevanto://…") and the texts of a search link.
#include "bridge/app_links.h"

#include "fuzz_input.h"

using namespace shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  (void)bridge::parse_app_link(text);
  (void)bridge::route_for_view(text);
  (void)bridge::search_route(text);
  (void)bridge::find_q_param(text);
  return 0;
}
