#pragma once
// The file name of a contact's photo for one of its e-mail addresses.

#include <optional>
#include <string>
#include <string_view>

namespace shell::contacts {

// The address with the tab and the Unicode space separators taken off both ends (line breaks stay), then
// lower-cased as a whole with Unicode's full lower-case mapping, the special casings that depend on the
// neighbouring letters included but none of a language ("İ" becomes "i" and U+0307, "Σ" at the end of a word
// becomes "ς"). None when the bytes are not valid UTF-8: such an address cannot be a contact's text.
// Pure; any thread.
std::optional<std::string> normalize_address(std::string_view address);

// 40 lower-case hexadecimal digits of the SHA-1 of the bytes, followed by ".img".
std::string photo_file_name(std::string_view normalized_address);

}  // namespace shell::contacts
