// A release manifest as the update check downloads it, and its publication date.
#include "fuzz_input.h"
#include "platform/updater/manifest.h"

using namespace shell::platform::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = shell::fuzz::as_text(data, size);
  (void)read_release_manifest(text, "0.10.4", "linux-x86_64");
  (void)read_release_manifest(text, "0.0.1", platform_key());
  (void)parse_rfc3339(text);
  return 0;
}
