#include "util/os_error.h"

#include <cerrno>
#include <cstring>

namespace shell::util {

std::string os_error_text(int errnum) {
  // The untranslated text: the same in every locale the desktop backend may set, and safe on any thread.
  const char* text = ::strerrordesc_np(errnum);
  return std::string(text ? text : "Unknown error") + " (os error " + std::to_string(errnum) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return os_error_text(error.value());
  return error.message();
}

}  // namespace shell::util
