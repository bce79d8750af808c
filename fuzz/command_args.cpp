// A page command's arguments (the JSON object a page passes to invoke) read by the argument readers.
#include "bridge/command_args.h"

#include "fuzz_input.h"
#include "util/strict_json.h"

using namespace shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto args = util::parse_strict(fuzz::as_text(data, size));
  if (!args) return 0;
  platform::PageCall call{
      .command = "fuzz", .args = *args, .window_label = "main", .origin_url = "", .reply = {}};
  for (const char* name : {"url", "key", "value", "path", "text", ""}) {
    (void)bridge::text_arg(call, name);
    (void)bridge::optional_text_arg(call, name);
    (void)bridge::any_arg(call, name);
  }
  return 0;
}
