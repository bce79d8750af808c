#pragma once
// Reading the process list printed by `ps -axo pid=,ppid=,rss=,time=,comm=`. Pure; any thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::resources {

// One parsed line of the process list.
struct ProcRow {
  pid_t pid = 0;
  pid_t ppid = 0;
  std::uint64_t rss_kib = 0;
  double cpu_seconds = 0.0;  // cumulative CPU time
  std::string command;       // the remaining words joined by single blanks; may be empty
};

// The cumulative CPU time "[days-][[hours:]minutes:]seconds" (each part a decimal number, fractions allowed)
// in seconds. None when any part is not a number, an empty part included.
std::optional<double> parse_ps_time(std::string_view text);

// The next row of `text`, which is advanced past the lines consumed. Lines split at Unicode white space;
// a line whose pid, ppid, rss or time is missing or unreadable is skipped. None at the end of the text.
std::optional<ProcRow> next_ps_row(std::string_view& text);

// Every row of `text`.
std::vector<ProcRow> parse_ps_rows(std::string_view text);

// Whether the command names the local model server: the last path component ("/" or "\") of its first
// word, lower-cased, starts with "ollama".
bool is_model_server(std::string_view command);

// `text` split at runs of Unicode white space, without empty words.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace shell::resources
