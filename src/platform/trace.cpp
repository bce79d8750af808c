/*
 * Appends one JSON line per recorded event to the trace file, writing the whole line under a mutex
 * so that concurrent callers' lines stay whole.
 */
#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/json_text.h"

namespace shell::platform {

Trace::Trace(const std::string& path) {
  if (path.empty()) return;
  fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

void Trace::record(const std::string& event, const nlohmann::json& fields) {
  if (!fd_) return;
  nlohmann::ordered_json line;
  line["ev"] = event;
  // Fields are copied after "ev", so a field named "ev" overwrites the event name; fields that are
  // not an object are dropped.
  if (fields.is_object())
    for (const auto& [key, value] : fields.items()) line[key] = value;
  const std::string text = util::dump_json(line) + "\n";
  std::lock_guard lock(mutex_);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A failed or zero-length write drops the rest of the line without any report.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace shell::platform
