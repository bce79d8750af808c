// minisign files: a public key (file and embedded form) and a signature file checked against a fixed key.
#include "platform/updater/minisign.h"

#include <vector>

#include "fuzz_input.h"

using namespace shell::platform::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = shell::fuzz::as_text(data, size);
  (void)parse_public_key(text);
  (void)parse_embedded_public_key(text);
  // Key id and key of the test key (tests/fixtures/update_test_key.pub); the signed data is the input's first
  // line.
  static const auto key = parse_public_key("RWSxbwH9uXwH3lCl57WeX6zp0seacSaEwaYxfHiGV9iCiNpD4BzWtyNI");
  const std::size_t cut = std::min(text.find('\n'), text.size());
  const std::vector<std::uint8_t> signed_data(data, data + cut);
  if (key) (void)verify_minisign(signed_data, text.substr(std::min(cut + 1, text.size())), *key);
  MinisignKey zero{};
  (void)verify_minisign(signed_data, text, zero);
  return 0;
}
