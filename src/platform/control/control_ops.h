#pragma once
// The operations of the control socket: a table from an operation's name ("state", "invoke", ...) to the
// function that answers it. A backend fills the table (the shared operations from `add_app_ops`, its own
// model's from itself) before the socket starts serving; afterwards the table is only read.
//
// A request is one JSON object with a string "op"; anything else is answered {"ok":false,"error":"bad
// request"}, an op the table lacks {"ok":false,"error":"unknown op"}.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace shell::platform::control {

class ControlOps {
 public:
  // Answers one request; runs on the connection's thread, never the main thread. The reply is written with
  // its keys in the order the op built them.
  using Op = std::function<nlohmann::ordered_json(const nlohmann::json& request)>;
  // The same, for a reply put together as JSON text (one line, no newline) from parts already written.
  using TextOp = std::function<std::string(const nlohmann::json& request)>;

  // Adds (or replaces) the operation `name`. Before serving only.
  void add(std::string name, Op op);
  void add_text(std::string name, TextOp op);
  // One request line in, one reply line out (without the newline). Any thread but the main one.
  std::string handle_line(const std::string& line) const;

 private:
  std::map<std::string, TextOp, std::less<>> ops_;
};

}  // namespace shell::platform::control
