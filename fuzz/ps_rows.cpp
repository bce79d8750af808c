// Rows of `ps -axo pid=,ppid=,rss=,time=,comm=`.
#include "resources/ps_rows.h"

#include "fuzz_input.h"

using namespace shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  for (const auto& row : resources::parse_ps_rows(text)) (void)resources::is_model_server(row.command);
  (void)resources::parse_ps_time(text);
  (void)resources::split_words(text);
  return 0;
}
