// The model server's HTTP answer to the question which models are loaded.
#include "fuzz_input.h"
#include "resources/model_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)shell::resources::model_memory_from_reply(shell::fuzz::as_text(data, size));
  return 0;
}
