#pragma once
// The contact-photo functions of the Shortcuts module, with plain C linkage. The path is NUL-terminated
// UTF-8.

#include <cstdint>

extern "C" {
// Writes one photo per (contact, e-mail address) of the address book into the folder at `path`, through a
// staging folder beside it that is swapped in. The number of photos written; -1 without access to the
// address book (the folder untouched); -2 when the staging folder could not be made or put in place.
std::int32_t brevanto_contacts_export(const char* path);
// Removes the folder at `path` with everything in it; errors are ignored.
void brevanto_contacts_clear(const char* path);
}
