#pragma once
// Installing a package: a gzip-compressed tar whose top level is the bundle's content, downloaded to a
// private file beside the bundle. It is unpacked into a fresh staging folder beside the bundle (same file
// system), checked to hold the executable, and swapped in with one rename exchange; the old bundle, now under
// the staging name, is then removed. Blocks; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

namespace shell::platform::updater {

// Unpacks `package` into `dir` (which must exist and be empty). Every entry gets a checked path under `dir`:
// absolute paths and ".." components are refused; a link's target, and the original a hard link names, is
// resolved inside `dir` through the links written there (when it is written, and again once all are), and
// one that is absolute or leaves `dir` is refused; a hard link to a link is checked as that link, from the
// hard link's folder; libarchive's secure-extraction flags refuse writing through links. Fails with the
// first fault.
std::expected<void, std::string> unpack_package(std::span<const std::uint8_t> package,
                                                const std::filesystem::path& dir);

// `unpack_package` of the package file `package`, read as it is unpacked.
std::expected<void, std::string> unpack_package_file(const std::filesystem::path& package,
                                                     const std::filesystem::path& dir);

// A new private file (mode 0600, close-on-exec) beside `bundle` for a download, named like a staging folder
// so that `remove_staging_leftovers` finds it: its descriptor and path. The caller removes it.
std::expected<std::pair<int, std::filesystem::path>, std::string> make_package_file(
    const std::filesystem::path& bundle);

// Replaces `bundle` by the content of the package file `package`; the new bundle gets the old one's
// permissions. On any failure before the exchange `bundle` is untouched and the staging folder is removed.
std::expected<void, std::string> swap_in_package(const std::filesystem::path& package,
                                                 const std::filesystem::path& bundle,
                                                 const std::string& executable_name);

// Whether the install can replace `bundle`: a staging folder can be made beside it (a trial one, removed
// again) and the bundle can be renamed in its folder (tried, moving nothing). Fails, naming the folder or the
// bundle, when the bundle's parent cannot be written or the bundle cannot be renamed there (another user's
// bundle in a sticky folder), so that an install is refused before it starts.
std::expected<void, std::string> check_bundle_replaceable(const std::filesystem::path& bundle);

// Removes the staging folders and files ".<bundle name>.update-XXXXXX" beside `bundle` that an install
// ended by a crash or a kill left behind. Call it before any install of this run starts.
void remove_staging_leftovers(const std::filesystem::path& bundle);

}  // namespace shell::platform::updater
