#pragma once
// The text of a system error: its description followed by " (os error N)".

#include <string>
#include <system_error>

namespace shell::util {

std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& error);
// The text of the error the last failed system call left in errno.
std::string last_os_error_text();

}  // namespace shell::util
