#pragma once
// Addresses of the socket tests, in the form the port-owner readers hand on.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace shell::platform::linux::testing {

// `text` as an IPv6 address; an IPv4 text in its IPv4-mapped form (::ffff:a.b.c.d).
inline in6_addr address(const char* text) {
  in6_addr result{};
  if (::inet_pton(AF_INET6, text, &result) == 1) return result;
  in_addr v4{};
  ::inet_pton(AF_INET, text, &v4);
  result.s6_addr[10] = result.s6_addr[11] = 0xff;
  std::memcpy(&result.s6_addr[12], &v4, 4);
  return result;
}

}  // namespace shell::platform::linux::testing
