#pragma once
// Folders of the shell's own: created readable by the user alone, and their entries flushed to the disk.
// Failures carry the system's text ("… (os error N)"). Any thread.

#include <expected>
#include <filesystem>
#include <string>

namespace shell::util {

// Creates `path` and every missing parent with mode 0700 (before the umask), as the XDG rules ask of folders
// an application makes for itself. Folders that exist keep their mode. Succeeds when `path` is a directory
// afterwards.
std::expected<void, std::string> create_private_directories(const std::filesystem::path& path);

// Flushes the directory's entries to the disk, so that a rename into it survives a power loss.
std::expected<void, std::string> sync_directory(const std::filesystem::path& path);

}  // namespace shell::util
