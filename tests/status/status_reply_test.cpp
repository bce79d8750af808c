// The core's status reply, the badge and problem count taken from it, and the progress estimate.

#include <gtest/gtest.h>

#include "status/status.h"
#include "status/status_http.h"

namespace shell::status {
namespace {

using namespace std::chrono_literals;

// The status comes from the last line that reads as a JSON object once spaces, tabs and CRs are
// trimmed. A line is unreadable when a known key has the wrong type (done 2.5 or 1e2, paused 1,
// pending null, signedIn "yes") or an integer leaves std::int64_t; an earlier line is then used.
// Unknown keys are ignored, and {} gives done 0.
TEST(StatusReply, FindsTheLastReadableObjectLine) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> done;  // none: no status
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"\n  \n\r\n", std::nullopt},
      {"log line\nanother\n{\"done\":7}", 7},
      {"{\"done\":1}\n{\"done\":2}\n", 2},
      {"{\"done\":1}\n{\"done\":2.5}\n", 1},
      {"{\"done\":3}\nplain words at the end", 3},
      {"{\"done\":4} trailing text", std::nullopt},
      {"  {\"done\":5}  \r\n", 5},
      {"{\"done\":6}\t \r", 6},
      {"{\"done\":1}\n{\"done\":2,\"done\":3}", 1},  // a repeated key makes the later line unreadable
      {"{\"done\":1}\n{\"done\":", 1},               // truncated
      {"{\"percent\":42.5}", std::nullopt},
      {"{\"paused\":1}", std::nullopt},
      {"{\"pending\":null}", std::nullopt},
      {"{\"done\":9223372036854775808}", std::nullopt},
      {"{\"done\":-9223372036854775808}", INT64_MIN},
      {"{\"done\":1e2}", std::nullopt},
      {"{\"theme\":{\"id\":null}}", std::nullopt},
      {"{\"account\":{\"signedIn\":\"yes\"}}", std::nullopt},
      {"{\"unknown\":{\"a\":[1,{\"b\":null}]},\"done\":8}", 8},
      {"[1,2]", std::nullopt},
      {"{}", 0},
  };
  for (const auto& c : cases) {
    const auto status = parse_status_reply(c.text);
    ASSERT_EQ(status.has_value(), c.done.has_value()) << c.text;
    if (status) {
      EXPECT_EQ(status->done, *c.done) << c.text;
    }
  }
}

TEST(StatusReply, OptionalRecordsAndDeepNesting) {
  const auto empty = parse_status_reply("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->account);
  EXPECT_FALSE(empty->theme);
  EXPECT_FALSE(empty->errors);

  // A null account or errors counts as absent; a theme without an id reads with an empty id.
  const auto nulls = parse_status_reply(R"({"account":null,"errors":null,"theme":{"icon":"/x"}})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->account);
  EXPECT_FALSE(nulls->errors);
  ASSERT_TRUE(nulls->theme);
  EXPECT_EQ(nulls->theme->id, "");
  EXPECT_EQ(nulls->theme->icon, "/x");

  const auto signed_out_status = parse_status_reply(R"({"account":{}})");
  ASSERT_TRUE(signed_out_status && signed_out_status->account);
  EXPECT_FALSE(signed_out_status->account->signed_in);

  // nest(n) is one object holding n - 1 nested arrays, n levels in all: 128 levels parse and 129
  // do not.
  const auto nest = [](int levels) {
    return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(parse_status_reply(nest(128)));
  EXPECT_FALSE(parse_status_reply(nest(129)));
}

// 10 MiB of noise alone, or after a cut-off object, gives no status, while a 10 MiB string value
// inside a complete object still parses.
TEST(StatusReply, TenMegabytesOfNoiseGiveNoneAndAHugeStatusLineStillReads) {
  std::string noise(10 << 20, 'x');
  EXPECT_FALSE(parse_status_reply(noise));
  EXPECT_FALSE(parse_status_reply("{\"done\":1," + noise));
  EXPECT_TRUE(parse_status_reply("{\"skip\":\"" + noise + "\",\"done\":1}"));
}

// Wraps any JSON text as the errors value and dereferences without a check, so every case must
// make a readable reply.
state::Status with_errors(const std::string& errors_json) {
  return *parse_status_reply("{\"errors\":" + errors_json + "}");
}

// An integer counts as itself, an array by its length and an object by its members. Zero, false, a
// string, a fraction, a negative number and an integer above INT64_MAX all count 0.
TEST(StatusReply, ProblemCount) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"0", 0},
      {"false", 0},
      {"\"\"", 0},
      {"2.5", 0},
      {"-3", 0},
      {"3", 3},
      {"[1]", 1},
      {"[]", 0},
      {"{\"a\":1,\"b\":2}", 2},
      {"9223372036854775807", INT64_MAX},
      {"18446744073709551615", 0},
  };
  for (const auto& [json, count] : cases) EXPECT_EQ(problem_count(with_errors(json)), count) << json;
  EXPECT_EQ(problem_count(*parse_status_reply("{}")), 0);
}

// Signed out or errors give needs_help even when paused, and paused beats syncing. An
// analysisWaits other than empty or quiet turns pending work into paused_or_waiting. Pending above
// 0 is working; 0 or below is all_done.
TEST(StatusReply, BadgeChoice) {
  const std::vector<std::pair<std::string, state::TrayBadge>> cases = {
      {R"({"account":{"signedIn":false},"paused":true})", state::TrayBadge::needs_help},
      {R"({"errors":[1],"paused":true})", state::TrayBadge::needs_help},
      {R"({"errors":[],"pending":3})", state::TrayBadge::working},
      {R"({"paused":true,"syncing":true})", state::TrayBadge::paused_or_waiting},
      {R"({"syncing":true,"analysisWaits":"quiet","pending":5})", state::TrayBadge::working},
      {R"({"pending":0,"analysisWaits":"quiet"})", state::TrayBadge::all_done},
      {R"({"pending":-4})", state::TrayBadge::all_done},
      {R"({"pending":2,"analysisWaits":"memory"})", state::TrayBadge::paused_or_waiting},
      {R"({"pending":2,"analysisWaits":""})", state::TrayBadge::working},
      {R"({"pending":2})", state::TrayBadge::working},
  };
  for (const auto& [json, badge] : cases)
    EXPECT_EQ(badge_for_status(*parse_status_reply(json)), badge) << json;
}

TEST(StatusReply, EstimateNeedsTwoMinutesOfProgressAndRestartsWhenTheCountGoesBack) {
  std::deque<state::EtaSample> samples;
  // The base point sits an hour past the clock's zero point, so the 900 s window reaching back
  // from any sample stays after it.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  const auto estimate = [&](std::int64_t done, std::int64_t pending, std::chrono::seconds at) {
    state::Status s;
    s.done = done;
    s.pending = pending;
    return estimate_eta_minutes(samples, s, t0 + at, 900s, 120s);
  };
  EXPECT_EQ(estimate(500, 600, 0s), std::nullopt);
  EXPECT_EQ(estimate(530, 600, 60s), std::nullopt);  // 60 s: too short a span
  EXPECT_EQ(estimate(560, 600, 120s), 20);           // 60 items in 120 s, 600 pending: 20 minutes
  // At the same rate of 0.5 items a second, 3600 pending take 7200 s, which is 120 minutes.
  EXPECT_EQ(estimate(560, 3600, 120s), 120);
  EXPECT_EQ(estimate(10, 600, 180s), std::nullopt);  // the count went back: samples start again
  EXPECT_EQ(samples.size(), 1u);
  EXPECT_EQ(estimate(10, 600, 400s), std::nullopt);  // no progress, no estimate
  EXPECT_EQ(estimate(11, 0, 500s), std::nullopt);    // nothing pending
  // The oldest kept sample is now the one at 400 s: 2 items in 800 s, so 1 pending item takes 400
  // s, given as 7 minutes.
  EXPECT_EQ(estimate(12, 1, 1200s), 7);              // the sample of 180 s is past the window
  EXPECT_EQ(samples.size(), 3u);
  samples.clear();
  estimate(0, 1, 0s);
  EXPECT_EQ(estimate(1200, 1, 120s), 1);  // at least one minute
}

// The result is an error, or success with or without a status. A 200 reply with an empty body
// succeeds with no status. Another status code, or headers that never end in a blank line, give an
// error naming the status line, and empty input has its own error text.
TEST(StatusHttp, ReadsTheReplyOfTheCore) {
  const auto ok = read_status_http_reply("HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\n{\"done\":3}\n");
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->done, 3);
  const auto empty_body = read_status_http_reply("HTTP/1.0 200 OK\r\n\r\n");
  ASSERT_TRUE(empty_body);
  EXPECT_FALSE(*empty_body);
  EXPECT_EQ(read_status_http_reply("HTTP/1.0 403 Forbidden\r\n\r\n{}").error(),
            "serve: HTTP/1.0 403 Forbidden");
  EXPECT_EQ(read_status_http_reply("HTTP/1.0 200 OK\r\nX: y\r\n").error(), "serve: HTTP/1.0 200 OK");
  EXPECT_EQ(read_status_http_reply("").error(), "serve: пустой ответ");
}

}  // namespace
}  // namespace shell::status
