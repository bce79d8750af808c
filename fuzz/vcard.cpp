// vCard files of the contacts folder.
#include "contacts/vcard.h"

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = shell::fuzz::as_text(data, size);
  (void)shell::contacts::parse_vcards(text);
  (void)shell::contacts::decode_base64(text);
  return 0;
}
