#pragma once
// One notification from the core.

#include <string>

namespace shell::state {

struct Notice {
  std::string kind;
  std::string title;
  std::string body;
  std::string url = "/";
};

}  // namespace shell::state
