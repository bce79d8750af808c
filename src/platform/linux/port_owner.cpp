#include "platform/linux/port_owner.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "util/file_io.h"

namespace shell::platform::linux {
namespace {

constexpr std::string_view TCP_LISTEN_STATE = "0A";

// The kernel prints an address as the 32-bit words of its network-order bytes, each read in host order and
// written as eight upper-case hex digits.
std::string kernel_address_text(const unsigned char* bytes, std::size_t size) {
  std::string text;
  for (std::size_t at = 0; at < size; at += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes + at, 4);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", word);
    text += digits;
  }
  return text;
}

// Local addresses whose listener takes a connection to 127.0.0.1.
const std::array<std::string, 5>& loopback_addresses() {
  static const std::array<std::string, 5> addresses = [] {
    const auto v4 = [](const char* text) {
      in_addr address{};
      ::inet_pton(AF_INET, text, &address);
      return kernel_address_text(reinterpret_cast<const unsigned char*>(&address), sizeof address);
    };
    const auto v6 = [](const char* text) {
      in6_addr address{};
      ::inet_pton(AF_INET6, text, &address);
      return kernel_address_text(address.s6_addr, sizeof address.s6_addr);
    };
    return std::array<std::string, 5>{v4("127.0.0.1"), v4("0.0.0.0"), v6("::"), v6("::ffff:127.0.0.1"),
                                      v6("::ffff:0.0.0.0")};
  }();
  return addresses;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
    const auto end = std::min(line.find_first_of(" \t", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

template <typename Number>
bool read_number(std::string_view text, int base, Number& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size();
}

bool is_hex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

struct Row {
  std::string_view address;  // hex, as printed
  std::uint16_t port = 0;
  std::string_view state;
  TcpListener owner;
};

// Fields: "sl:", local "ADDR:PORT", remote, state, "tx:rx", "tr:when", retransmits, uid, timeout, inode, ...
std::expected<Row, std::string> read_row(std::string_view line) {
  const auto words = words_of(line);
  const auto malformed = [&] { return std::unexpected("unreadable socket row: " + std::string(line)); };
  if (words.size() < 10 || !words[0].ends_with(':')) return malformed();
  Row row;
  const auto colon = words[1].find(':');
  if (colon == std::string_view::npos) return malformed();
  row.address = words[1].substr(0, colon);
  row.state = words[3];
  if ((row.address.size() != 8 && row.address.size() != 32) || !is_hex(row.address) ||
      !read_number(words[1].substr(colon + 1), 16, row.port) || row.state.size() != 2 || !is_hex(row.state) ||
      !read_number(words[7], 10, row.owner.uid) || !read_number(words[9], 10, row.owner.inode))
    return malformed();
  return row;
}

bool takes_loopback(std::string_view address) {
  for (const auto& candidate : loopback_addresses())
    if (address.size() == candidate.size() &&
        std::equal(address.begin(), address.end(), candidate.begin(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
      return true;
  return false;
}

}  // namespace

std::expected<std::vector<TcpListener>, std::string> parse_loopback_listeners(std::string_view table,
                                                                              std::uint16_t port) {
  const auto header_end = table.find('\n');
  const auto header = words_of(table.substr(0, header_end));
  if (header_end == std::string_view::npos || header.empty() || header[0] != "sl")
    return std::unexpected(std::string("no socket table header"));
  std::vector<TcpListener> listeners;
  for (std::size_t at = header_end + 1; at < table.size();) {
    const auto end = std::min(table.find('\n', at), table.size());
    const std::string_view line = table.substr(at, end - at);
    at = end + 1;
    if (words_of(line).empty()) continue;
    auto row = read_row(line);
    if (!row) return std::unexpected(row.error());
    if (row->port == port && row->state == TCP_LISTEN_STATE && takes_loopback(row->address))
      listeners.push_back(row->owner);
  }
  return listeners;
}

bool loopback_listener_owned_by(std::uint16_t port, uid_t uid, const std::filesystem::path& proc_root) {
  std::vector<TcpListener> listeners;
  for (const char* name : {"tcp", "tcp6"}) {
    const auto path = proc_root / "net" / name;
    std::error_code ec;
    // Without IPv6 the kernel has no tcp6 table, and no listener there.
    if (std::string_view(name) == "tcp6" && !std::filesystem::exists(path, ec) && !ec) continue;
    const auto table = util::read_whole_file(path);
    if (!table) return false;
    auto found = parse_loopback_listeners(*table, port);
    if (!found) return false;
    listeners.insert(listeners.end(), found->begin(), found->end());
  }
  if (listeners.empty()) return false;
  for (const auto& listener : listeners)
    if (listener.uid != uid) return false;
  return true;
}

bool loopback_listener_is_own(std::uint16_t port) { return loopback_listener_owned_by(port, ::geteuid()); }

}  // namespace shell::platform::linux
