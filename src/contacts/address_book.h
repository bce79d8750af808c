#pragma once
// The user's address book on Linux: a vdir, a folder of .vcf files (one contact each) as vdirsyncer, khard
// and similar tools keep it, at $XDG_DATA_HOME/contacts (default ~/.local/share/contacts). Its collections
// may be subfolders one level down. Access is granted when the folder exists: there is no system prompt.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "contacts/vcard.h"

namespace shell::contacts {

// A .vcf file larger than this is skipped unread (a contact with a thumbnail is far smaller).
inline constexpr std::size_t MAX_VCARD_BYTES = 8u << 20;

enum class Access { not_determined, authorized, denied };

// $XDG_DATA_HOME/contacts, or ~/.local/share/contacts; empty when neither variable gives an absolute path.
std::filesystem::path default_address_book();

// authorized: `book` is a folder; not_determined: nothing is there; denied: anything else (a file, a link
// that loops or leads nowhere readable).
Access access_status(const std::filesystem::path& book);

// Asks for access and calls `done` with the answer, on this thread or another. A folder cannot be granted
// by asking, so the answer is the present status at once.
void request_access(const std::filesystem::path& book, const std::function<void(bool)>& done);

// Calls `each` for every card of every readable .vcf file of the folder and of its direct subfolders, in
// path order. A file that is too large, unreadable or does not parse is skipped and `skipped` told why; a
// subfolder that cannot be listed (a link loop, no permission) is skipped silently.
void enumerate_contacts(const std::filesystem::path& book, const std::function<void(const VCard&)>& each,
                        const std::function<void(const std::filesystem::path&, const std::string&)>& skipped);

}  // namespace shell::contacts
