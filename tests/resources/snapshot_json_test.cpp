/*
 * Tests the two JSON texts built from a ResourceSnapshot: resources_reply_text, grouped into
 * shell, model server, battery and memory, and system_json_text, which adds a timestamp. Both are
 * compared byte for byte, so key order and spacing are fixed.
 */
#include "resources/snapshot_json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shell::resources {
namespace {

TEST(SnapshotJson, ReplyBeforeAnySample) {
  // A default snapshot reads as on AC with an unknown battery and an empty pressure, and CPU
  // prints with a decimal point even at 0.
  EXPECT_EQ(
      resources_reply_text(state::ResourceSnapshot{}),
      R"({"brevanto":{"cpu":0.0,"memMb":0},"ollama":{"cpu":0.0,"memMb":0,"running":false},)"
      R"("battery":{"onAc":true,"percent":null},"memory":{"totalMb":0,"usedMb":0,"swapMb":0,"pressure":""}})");
}

TEST(SnapshotJson, ReplyWithFigures) {
  state::ResourceSnapshot s;
  s.shell_cpu = 12.5;
  s.shell_mem_mb = 300;
  // A NaN CPU share becomes null, since NaN is not valid JSON.
  s.model_cpu = NAN;
  s.model_mem_mb = 1536;
  s.model_running = true;
  s.on_ac = false;
  s.battery_percent = 87;
  s.total_mb = 16000;
  s.used_mb = 12000;
  s.swap_mb = 5;
  s.pressure = "warn";
  EXPECT_EQ(resources_reply_text(s),
            R"({"brevanto":{"cpu":12.5,"memMb":300},"ollama":{"cpu":null,"memMb":1536,"running":true},)"
            R"("battery":{"onAc":false,"percent":87},"memory":{"totalMb":16000,"usedMb":12000,"swapMb":5,)"
            R"("pressure":"warn"}})");
}

TEST(SnapshotJson, SystemFileHasSortedKeysAndNoWhiteSpace) {
  state::ResourceSnapshot s;
  s.total_mb = 16000;
  s.used_mb = 12000;
  s.swap_mb = 5;
  s.pressure = "normal";
  // Keys come out sorted, and the given seconds go in as at.
  EXPECT_EQ(system_json_text(s, 1700000000),
            R"({"at":1700000000,"battery":{"onAc":true,"percent":null},)"
            R"("memory":{"pressure":"normal","swapMb":5,"totalMb":16000,"usedMb":12000}})");
}

}  // namespace
}  // namespace shell::resources
