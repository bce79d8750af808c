#pragma once
// A command invoked by a page, after the layer's permission check let it through.

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace shell::platform {

// A reply keeps its object keys in the order the command built them: the page receives them in that order.
using PageReply = std::expected<nlohmann::ordered_json, std::string>;

struct PageCall {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;
  std::string origin_url;  // the calling page's address
  // Answers the call; the handler calls it exactly once, on any thread.
  std::function<void(PageReply)> reply;
};

}  // namespace shell::platform
