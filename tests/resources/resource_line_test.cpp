/*
 * Tests the one-line summary of model memory and CPU share, and how many samples a refresh takes.
 * format_model_gb and format_cpu_total build the figures. resource_line picks one of three Russian
 * texts by model state and fills it in, using the dictionary of the active language when that
 * dictionary holds the text. refresh_sample_count maps the age of the baseline to 0, 1 or 2
 * samples.
 */
#include "resources/resource_line.h"

#include <gtest/gtest.h>

#include "i18n/dictionaries.h"
#include "i18n/language.h"
#include "resources/resource_refresh.h"
#include "util/timing.h"

namespace shell::resources {
namespace {

using namespace std::chrono_literals;

TEST(ResourceLine, GigabytesWithOneDecimalCommaAndTiesToEven) {
  // The figure is mb / 1024 with one decimal and a comma, ties going to the even digit: 1280 is
  // 1.25 and gives 1,2, 256 is 0.25 and gives 0,2, and 52 is about 0.051 and gives 0,1. The
  // largest input still prints in full.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0,0"},      {1536, "1,5"},
      {256, "0,2"},    {1280, "1,2"},
      {768, "0,8"},    {1331, "1,3"},
      {51, "0,0"},     {52, "0,1"},
      {10240, "10,0"}, {18446744073709551615u, "18014398509481984,0"},
  };
  for (const auto& [mb, text] : cases) EXPECT_EQ(format_model_gb(mb), text) << mb;
}

TEST(ResourceLine, CpuRoundsHalvesAwayFromZero) {
  // Shell plus model is rounded to a whole number with halves away from zero, so 0.25 + 0.25 = 0.5
  // gives 1, and a NaN share gives 0.
  EXPECT_EQ(format_cpu_total(3.4, 10.2), "14");
  EXPECT_EQ(format_cpu_total(0.25, 0.25), "1");
  EXPECT_EQ(format_cpu_total(0.2, 0.2), "0");
  EXPECT_EQ(format_cpu_total(NAN, 1), "0");
}

state::ResourceSnapshot model(bool running, std::uint64_t mb) {
  state::ResourceSnapshot s;
  s.shell_cpu = 3.4;
  s.model_cpu = 10.2;
  s.model_running = running;
  s.model_mem_mb = mb;
  return s;
}

TEST(ResourceLine, ThreeTextsByModelState) {
  // A running model with a size shows that size, a running model with 0 reads as not loaded, and a
  // model that is not running reads as not started.
  EXPECT_EQ(resource_line(model(true, 1536)), "Модель: 1,5 ГБ · процессор 14%");
  EXPECT_EQ(resource_line(model(true, 0)), "Модель не загружена · процессор 14%");
  EXPECT_EQ(resource_line(model(false, 0)), "Модель не запущена · процессор 14%");
}

// English from the dictionary where it holds the text, Russian where it does not.
TEST(ResourceLine, TranslatedWhenTheDictionaryHoldsTheText) {
  i18n::Dictionaries dictionaries;
  // Only the running-with-size text has an English entry, keyed by the Russian template with its
  // {gb} and {cpu} slots; the decimal comma stays even in English.
  dictionaries.en = {{"Модель: {gb} ГБ · процессор {cpu}%", "Model: {gb} GB · CPU {cpu}%"}};
  ASSERT_TRUE(i18n::DICTIONARIES.set(std::move(dictionaries)));
  ASSERT_TRUE(i18n::set_language("en"));
  EXPECT_EQ(resource_line(model(true, 1280)), "Model: 1,2 GB · CPU 14%");
  EXPECT_EQ(resource_line(model(false, 0)), "Модель не запущена · процессор 14%");
}

TEST(ResourceRefresh, SamplesByTheAgeOfTheBaseline) {
  const auto now = std::chrono::steady_clock::time_point(1000s);
  // No baseline, or one 10 s old or older, takes two samples; a baseline under 2 s old takes none;
  // from 2 s to just under 10 s takes one.
  const std::pair<std::optional<std::chrono::steady_clock::time_point>, int> cases[] = {
      {std::nullopt, 2}, {now - 1s, 0},     {now - 1999ms, 0}, {now - 2s, 1},
      {now - 5s, 1},     {now - 9999ms, 1}, {now - 10s, 2},    {now - 60s, 2},
  };
  for (const auto& [taken_at, samples] : cases)
    EXPECT_EQ(refresh_sample_count(taken_at, now), samples)
        << (taken_at ? std::chrono::duration<double>(now - *taken_at).count() : -1.0);
}

}  // namespace
}  // namespace shell::resources
