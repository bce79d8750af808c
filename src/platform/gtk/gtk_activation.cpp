#include "platform/gtk/gtk_activation.h"

#include <charconv>

namespace shell::platform::gtk {

std::uint32_t startup_id_time(const std::string& token) {
  // The startup-notification convention: the launcher's event time follows the last "_TIME".
  const auto at = token.rfind("_TIME");
  if (at == std::string::npos) return 0;
  const char* begin = token.data() + at + 5;
  const char* end = token.data() + token.size();
  std::uint32_t time = 0;
  const auto [stop, error] = std::from_chars(begin, end, time);
  return error == std::errc() && stop == end ? time : 0;
}

}  // namespace shell::platform::gtk
