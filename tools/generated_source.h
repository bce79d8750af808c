#pragma once
// Shared pieces of the build-time generators: reading an input file and writing the generated C++ source.
// The generators run inside the build; any failure prints one line to standard error and fails the build.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace shell::tools {

inline std::optional<std::vector<unsigned char>> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `static const unsigned char name[] = {...};`, sixteen bytes a line.
inline std::string byte_array(std::string_view name, const std::vector<unsigned char>& bytes) {
  std::ostringstream out;
  out << "const unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ',';
  }
  out << "\n};\n";
  return out.str();
}

// A C++ string literal; every byte outside printable ASCII, the quote and the backslash is an octal escape.
inline std::string string_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + '"';
}

// Writes only when the text differs, so that an unchanged output does not recompile its object.
inline bool write_text_if_changed(const std::filesystem::path& path, const std::string& text) {
  if (auto old = read_bytes(path); old && std::string(old->begin(), old->end()) == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

inline int fail(std::string_view tool, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.size()), tool.data(),
               static_cast<int>(message.size()), message.data());
  return 1;
}

}  // namespace shell::tools
