#pragma once
// The release manifest at the update endpoint (the README documents it):
//   {"version": "0.10.5", "notes": "<text>", "pub_date": "<RFC 3339>",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<.minisig text>"}}}
// "notes" and "pub_date" may be missing or null; other keys are ignored. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/updater.h"

namespace shell::platform::updater {

inline constexpr std::size_t MANIFEST_MAX_BYTES = 1 << 20;

// This machine's key under "platforms" ("linux-x86_64", "linux-aarch64", ...).
std::string platform_key();

// RFC 3339 date and time ("2026-12-01T10:00:00.5+02:00") as UTC Unix seconds, fraction dropped.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// The release of `text` for `platform` when its version is newer than `running`; none when it is not.
// Fails on text that is not one JSON object, a version that is not a version, a missing platform entry, or a
// package address that is not HTTPS.
std::expected<std::optional<UpdateRelease>, std::string> read_release_manifest(std::string_view text,
                                                                               std::string_view running,
                                                                               std::string_view platform);

}  // namespace shell::platform::updater
