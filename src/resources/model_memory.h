#pragma once
// What the local model server says its loaded models take: its answer to `GET /api/ps`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace shell::resources {

// Answers longer than this are refused: a real list of loaded models is a few kilobytes.
inline constexpr std::size_t MODEL_PS_REPLY_LIMIT = 1 << 20;

// The sum of the member `size` over the elements that are objects holding a non-negative JSON integer there;
// every other element adds nothing. Saturates at the largest 64-bit value. Pure.
std::uint64_t sum_model_sizes(const nlohmann::json& models);

// The summed model size in MiB (rounded down) of a raw HTTP answer: the body after the first blank line must
// be one JSON value whose member `models` is an array. None otherwise. The status line is not looked at.
// Pure.
std::optional<std::uint64_t> model_memory_from_reply(std::string_view reply);

struct ModelRequestLimits {
  std::chrono::milliseconds connect;  // to connect
  std::chrono::milliseconds read;     // for each read
  std::chrono::milliseconds reply;    // for the whole answer
};

// The limits of the timing table, scaled for tests.
ModelRequestLimits model_request_limits();

// Sends "GET /api/ps" (HTTP/1.0) to 127.0.0.1:`port` and reads until the server closes: the summed model
// size in MiB, or none on any failure (no listener, a time-out, an answer over MODEL_PS_REPLY_LIMIT, a body
// that is no such JSON). Never logs; returns within the limits. Any thread.
std::optional<std::uint64_t> query_model_memory(std::uint16_t port, const ModelRequestLimits& limits);

}  // namespace shell::resources
