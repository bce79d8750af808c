#pragma once
// Draining a child's standard-output pipe into one text without holding the bytes twice, and a way to end the
// draining early when some other process keeps the pipe open.

#include <string>

#include "process/child_process.h"

namespace shell::process {

// Reads the pipe to its end and closes it: the text when it is valid UTF-8, else the empty text. A read error
// ends reading and keeps what was read. When `stop` (an eventfd or a pipe's read end; -1 for none) becomes
// readable, reads only what the pipe holds at that moment and ends there. The bytes are gathered in blocks
// and joined once, so a long output peaks at about its own size. Blocks the calling thread.
std::string read_child_stdout(util::UniqueFd pipe, int stop = -1);

}  // namespace shell::process
