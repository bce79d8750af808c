#pragma once
// The program's arguments as main received them, kept for the application handle, and the links among them.

#include <string>
#include <vector>

namespace shell::platform::linux {

// What `set_launch_args` stored; empty when it was never called. Any thread.
std::vector<std::string> stored_launch_args();

// The arguments after the program's path that are links of one of `schemes` (the scheme's letters in any
// case, then ":"), in order: what a desktop hands the URL handler it starts ("<program> brevanto://…").
// Pure; any thread.
std::vector<std::string> launch_urls(const std::vector<std::string>& args,
                                     const std::vector<std::string>& schemes);
// `args` without those links. Pure; any thread.
std::vector<std::string> without_launch_urls(const std::vector<std::string>& args,
                                             const std::vector<std::string>& schemes);

}  // namespace shell::platform::linux
