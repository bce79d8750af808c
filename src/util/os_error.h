#pragma once
// The text of a system error: its description followed by " (os error N)".

#include <string>
#include <system_error>

namespace shell::util {

std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& error);

}  // namespace shell::util
