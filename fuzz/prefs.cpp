// The preferences file: read, written out, read again.
#include "fuzz_input.h"
#include "prefs/prefs_json.h"

using namespace shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = prefs::parse_prefs_file(fuzz::as_text(data, size));
  // Text the reader rejects ends the run with nothing more to check.
  if (!file) return 0;
  const std::string written = prefs::prefs_file_to_pretty_json(*file);
  const auto again = prefs::parse_prefs_file(written);
  fuzz::expect(again.has_value(), "a written preferences file loads again");
  // The second write is compared as text with the first, so writing must be stable after one read
  // and write.
  fuzz::expect(prefs::prefs_file_to_pretty_json(*again) == written,
               "a written preferences file loads the same");
  return 0;
}
