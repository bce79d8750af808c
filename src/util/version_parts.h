#pragma once
// The one reading of loose version texts ("v1.2.3", "1.2-beta") and their order: shared by the updater client
// (is the offered release newer?), the update loop and the start-up's what's-new decision.

#include <cstdint>
#include <string_view>
#include <vector>

namespace shell::util {

// One to three numbers: leading lower-case "v"s dropped, split at '.', '-' and '+', at most three pieces
// kept, each a decimal u64 or 0 when empty, not all digits or too large. The empty text gives [0]. Pure.
std::vector<std::uint64_t> parse_version_parts(std::string_view text);

// True when `a` is older than `b`: the first differing number decides; a list that is a prefix of the other
// is the older one; equal lists are not older. Pure.
bool version_is_older(std::string_view a, std::string_view b);

}  // namespace shell::util
