#pragma once
// What the page may hand to the system: addresses for open_external and calendar events for open_ics. Pure;
// any thread.

#include <optional>
#include <string>
#include <string_view>

namespace shell::bridge {

// True for "mailto:" with anything after it, and for "http"/"https" addresses with a host that is present
// and not empty (scheme letters in any case). A text holding a control character is never accepted: the
// opener would receive something other than what the page showed.
bool external_url_allowed(std::string_view url);

// The event file's name for `name`: one trailing ".ics" removed, the rest 1 to 64 ASCII letters, digits,
// "-" or "_", then ".ics" appended; none for any other name.
std::optional<std::string> ics_file_name(std::string_view name);

// 17 to 65536 bytes, starting with "BEGIN:VCALENDAR\r\n" and ending, after trailing white space, with
// "END:VCALENDAR".
bool ics_content_valid(std::string_view content);

}  // namespace shell::bridge
