#pragma once
// Addresses as libcurl's URL API reads them: the parts of one address, and a reference resolved against a
// base. The one place that holds a CURLU handle. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace shell::util {

// How an address is read.
struct UrlOptions {
  bool any_scheme = false;   // schemes libcurl does not know are accepted too
  bool allow_space = false;  // spaces in the address are accepted
};

// The parts of a parsed address; none for a part the address does not hold.
struct UrlParts {
  std::optional<std::string> scheme;  // lower case
  std::optional<std::string> host;    // as libcurl hands it out (percent-decoded)
  std::optional<std::string> port;  // the scheme's default when the address names none and libcurl knows one
  std::optional<std::string> path;
  std::optional<std::string> query;  // raw, still percent-encoded
};

// The parts of `text`, or none when libcurl refuses it (for instance an opaque "mailto:…" or "about:blank").
// Reading stops at a NUL character.
std::optional<UrlParts> parse_url(std::string_view text, UrlOptions options = {});

// `reference` (relative or absolute) resolved against the address `base`, written out whole; none when
// libcurl refuses either. Reading stops at a NUL character.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference,
                                       UrlOptions options = {});

}  // namespace shell::util
