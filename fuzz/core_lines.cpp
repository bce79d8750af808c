// The core's output as the shell reads it: cut into lines as it arrives, migration progress lines, and the
// import check and import result lines of a takeover.
#include <algorithm>

#include "fuzz_input.h"
#include "main/migration.h"
#include "main/takeover.h"
#include "process/line_splitter.h"

using namespace shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  (void)main::find_import_check(text);
  (void)main::find_import_result(text);
  // The first byte picks the size of the pieces the stream arrives in.
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 17;
  process::LineSplitter splitter;
  std::size_t joined = 0;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    splitter.append(text.substr(at, piece));
    while (const auto line = splitter.next_line()) {
      joined += line->size();
      if (const auto progress = main::parse_progress_line(*line)) (void)progress;
    }
  }
  fuzz::expect(joined + splitter.rest().size() <= text.size(), "lines never hold more than the stream");
  fuzz::expect(splitter.searched() <= text.size(), "each byte is searched once");
  return 0;
}
