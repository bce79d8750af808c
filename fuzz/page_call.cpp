// A page call as the desktop backend's bridge posts it: the first line is the calling page's location, the
// second the address the web view shows, the rest the call's JSON text.
#include "fuzz_input.h"
#include "platform/gtk/page_api.h"

using namespace shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::as_text(data, size);
  const auto next_line = [&rest] {
    const std::size_t cut = std::min(rest.find('\n'), rest.size());
    const std::string line(rest.substr(0, cut));
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    return line;
  };
  const std::string href = next_line();
  const std::string view_uri = next_line();
  const auto call = platform::gtk::read_page_call(std::string(rest), href, view_uri);
  if (call) {
    fuzz::expect(call->args.is_object(), "an accepted call's arguments are an object");
    fuzz::expect(call->href == href, "an accepted call keeps its page's location");
  }
  return 0;
}
