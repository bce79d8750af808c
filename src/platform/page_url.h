#pragma once
// The address a web view loads for a window's or a navigation's `url`, the same in every backend.

#include <string>

namespace shell::platform {

// `url` as the web view would load it: an absolute address as given, an embedded page path ("index.html")
// or relative reference resolved against `base` (the embedded origin when empty). Empty on failure.
std::string resolve_page_url(const std::string& url, const std::string& base);

}  // namespace shell::platform
