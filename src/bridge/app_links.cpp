#include "bridge/app_links.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "state/app_state.h"
#include "state/statics.h"
#include "ui/open_route.h"
#include "ui/window_control.h"
#include "util/json_text.h"
#include "util/text.h"
#include "util/url.h"

namespace shell::bridge {
namespace {

constexpr std::size_t MAX_SEARCH_CHARS = 200;
constexpr std::size_t MAX_THREAD_DIGITS = 18;

struct LinkParts {
  std::string scheme;  // lower-cased by libcurl
  std::string host;
  std::string path;
  std::optional<std::string> query;  // raw, still percent-encoded
};

// libcurl also reads "brevanto:/open/x" and "brevanto:///open/x" as naming the host "open"; neither names
// one.
bool names_host(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const auto rest = text.substr(colon + 1);
  return rest.size() > 2 && rest.starts_with("//") && rest[2] != '/';
}

// The host exactly as the link writes it: the authority after "//" up to the path, query or fragment,
// without user information and port. libcurl hands the host out percent-decoded ("%6Fpen" as "open"), and a
// host is compared as written.
std::string_view written_host(std::string_view text) {
  auto authority = text.substr(text.find("//") + 2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos)
    authority = authority.substr(0, colon);
  return authority;
}

std::optional<LinkParts> split_link(std::string_view text) {
  if (text.find('\0') != std::string_view::npos || !names_host(text)) return std::nullopt;
  auto parts = util::parse_url(text, {.any_scheme = true, .allow_space = true});
  if (!parts || !parts->scheme || !parts->host || parts->host->empty() || !parts->path ||
      *parts->host != written_host(text))
    return std::nullopt;
  return LinkParts{std::move(*parts->scheme), std::move(*parts->host), std::move(*parts->path),
                   std::move(parts->query)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-data decoding: "+" is a space, "%XX" one byte; a "%" without two hex digits stays as it is.
std::string form_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool escape =
        text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0;
    if (escape) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i] == '+' ? ' ' : text[i];
    }
  }
  return util::replace_invalid_utf8(std::move(bytes));
}

// The application/x-www-form-urlencoded byte serialisation, written by hand on purpose: libcurl's escaping
// keeps "~", encodes "*" and writes a space as "%20", which is not this form.
std::string form_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum =
        (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
    if (alnum || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
    }
  }
  return out;
}

// Length in bytes of the UTF-8 character that starts with `lead` (the text is valid UTF-8).
std::size_t utf8_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// U+0000-U+001F, U+007F and U+0080-U+009F (the latter encoded as C2 80 to C2 9F).
bool is_control(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

bool all_digits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<std::string> route_for_view(std::string_view name) {
  if (name == "today") return "/";
  if (name == "waiting") return "/?view=awaiting_me";
  if (name == "deadlines") return "/?view=facts";
  return std::nullopt;
}

std::string search_route(std::string_view text) {
  const std::string valid = util::replace_invalid_utf8(std::string(text));
  const std::string_view trimmed = util::trim_unicode_whitespace(valid);
  std::string kept;
  std::size_t count = 0;
  for (std::size_t at = 0; at < trimmed.size() && count < MAX_SEARCH_CHARS;) {
    const auto character = trimmed.substr(at, utf8_length(static_cast<unsigned char>(trimmed[at])));
    at += character.size();
    if (is_control(character)) continue;
    kept += character;
    ++count;
  }
  return "/?find=" + form_encode(kept);
}

std::optional<std::string> find_q_param(std::string_view query) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    if (form_decode(piece.substr(0, eq)) != "q") continue;
    return eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
  }
  return std::nullopt;
}

std::optional<std::string> parse_app_link(std::string_view text) {
  const auto link = split_link(text);
  if (!link || link->scheme != "brevanto") return std::nullopt;
  const std::string_view path = link->path;
  const auto rest = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  if (link->host == "open") return route_for_view(rest);
  if (link->host == "thread") {
    if (rest.empty() || rest.size() > MAX_THREAD_DIGITS || !all_digits(rest)) return std::nullopt;
    return "/thread/" + std::string(rest);
  }
  if (link->host == "search") {
    if (!rest.empty()) return std::nullopt;
    const auto q = link->query ? find_q_param(*link->query) : std::nullopt;
    return search_route(q.value_or(""));
  }
  return std::nullopt;
}

void open_link_route(platform::App& app, std::optional<std::string> route) {
  if (!route) {
    ui::show_main_window(app);
    return;
  }
  std::shared_ptr<state::AppState> state;
  {
    // Setup takes EARLY_ROUTE and stores the state under this lock: looking for the state and keeping the
    // route must be one step, or a route kept just after setup took EARLY_ROUTE would never be opened.
    std::lock_guard lock(state::EARLY_ROUTE.mutex);
    state = state::app_state(app);
    if (!state) {
      state::EARLY_ROUTE.route = std::move(route);
      return;
    }
  }
  ui::open_route(*state, *route);
}

void open_first_link(platform::App& app, const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    if (auto route = parse_app_link(text)) {
      open_link_route(app, std::move(route));
      return;
    }
  }
  open_link_route(app, std::nullopt);
}

void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string&) {
  open_first_link(app, args);
}

}  // namespace shell::bridge
