#include "process/stop_plan.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "../support/fake_clock.h"

namespace shell::main {
namespace {
using namespace std::chrono_literals;
using std::chrono::milliseconds;

// One target that ends by itself `ends_after` into the plan (never, when none) and records each signal with
// the time it came, on the plan's clock.
class Recorder final : public process::StopTargets {
 public:
  Recorder(util::Clock& clock, std::optional<milliseconds> ends_after)
      : clock_(clock), start_(clock.now()), ends_after_(ends_after) {}
  bool any_running() override { return !ended_ && (!ends_after_ || clock_.now() - start_ < *ends_after_); }
  void send(int signal, process::SignalTo to) override {
    sent.push_back({signal, to, std::chrono::duration_cast<milliseconds>(clock_.now() - start_)});
    if (signal == SIGKILL) ended_ = true;
  }
  struct Sent {
    int signal;
    process::SignalTo to;
    milliseconds at;
  };
  std::vector<Sent> sent;

 private:
  util::Clock& clock_;
  util::Clock::time_point start_;
  std::optional<milliseconds> ends_after_;
  bool ended_ = false;
};

// The plans of the shell's stop loops, each against a target that ends in time and one that does not: the
// grace is measured on the clock, so none of this waits.
TEST(StopPlan, SendsTheLastSignalOnlyAfterTheGraceOnItsClock) {
  const struct {
    std::optional<int> first;
    std::optional<milliseconds> grace;
    std::optional<milliseconds> ends_after;
    process::StopEnd end;
    std::vector<int> signals;
  } cases[] = {
      {SIGTERM, 5s, 2s, process::StopEnd::ended, {SIGTERM}},
      {SIGTERM, 5s, std::nullopt, process::StopEnd::last_signal, {SIGTERM, SIGKILL}},
      {std::nullopt, 15s, 14s, process::StopEnd::ended, {}},
      {std::nullopt, 15s, std::nullopt, process::StopEnd::last_signal, {SIGKILL}},
      {std::nullopt, std::nullopt, 600s, process::StopEnd::ended, {}},
  };
  for (const auto& c : cases) {
    testing::FakeClock clock;
    Recorder target(clock, c.ends_after);
    const process::StopPlan plan{
        .first_signal = c.first, .grace = c.grace, .poll_step = 100ms, .last_signal = SIGKILL};
    EXPECT_EQ(process::run_stop_plan(plan, target, clock), c.end);
    std::vector<int> signals;
    for (const auto& sent : target.sent) signals.push_back(sent.signal);
    EXPECT_EQ(signals, c.signals);
    for (const auto& sent : target.sent) {
      if (sent.signal == SIGTERM) {
        EXPECT_EQ(sent.at, 0ms);
        EXPECT_EQ(sent.to, process::SignalTo::every_target);
      } else {
        EXPECT_GE(sent.at, *c.grace);
        EXPECT_LT(sent.at, *c.grace + plan.poll_step);
        EXPECT_EQ(sent.to, process::SignalTo::running_targets);
      }
    }
  }
}

}  // namespace
}  // namespace shell::main
