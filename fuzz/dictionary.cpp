// One dictionary of texts (resources/i18n/<language>.json).
#include "fuzz_input.h"
#include "i18n/dictionaries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)shell::i18n::parse_dictionary(shell::fuzz::as_text(data, size));
  return 0;
}
