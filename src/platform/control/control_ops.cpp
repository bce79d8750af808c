#include "platform/control/control_ops.h"

#include "platform/control/request.h"
#include "util/json_text.h"
#include "util/strict_json.h"

namespace shell::platform::control {

void ControlOps::add(std::string name, Op op) {
  add_text(std::move(name),
           [op = std::move(op)](const nlohmann::json& request) { return util::dump_json(op(request)); });
}

void ControlOps::add_text(std::string name, TextOp op) { ops_[std::move(name)] = std::move(op); }

std::string ControlOps::handle_line(const std::string& line) const {
  // Read with the strict reader's depth limit: a request nested without end is refused, never copied or
  // walked. A repeated key keeps its later value.
  const util::StrictJsonOptions options{
      .duplicate_allowed = [](std::size_t, const std::string&) { return true; }};
  const auto request = util::parse_strict(line, options);
  if (!request || !request->is_object()) return util::dump_json(bad_request());
  const auto op = text_member(*request, "op");
  if (!op) return util::dump_json(bad_request());
  const auto it = ops_.find(*op);
  if (it == ops_.end()) return util::dump_json(failure("unknown op"));
  return it->second(*request);
}

}  // namespace shell::platform::control
