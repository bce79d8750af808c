// The Shortcuts module's data: screens, intents, phrases, the type check and how an intent is performed.

#include <gtest/gtest.h>

#include "shortcuts/intent_types.h"
#include "shortcuts/perform.h"
#include "shortcuts/provider.h"
#include "shortcuts/screen.h"
#include "shortcuts/seam.h"
#include "shortcuts/type_registry.h"

namespace shell::shortcuts {
namespace {

// The screen list order is fixed as today, waiting, deadlines.
TEST(Screens, RawValuesAndDisplayTextsInListOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"today", "Today"}, {"waiting", "Waiting for me"}, {"deadlines", "Deadlines"}};
  ASSERT_EQ(ALL_SCREENS.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(raw_value(ALL_SCREENS[i]), expected[i].first);
    EXPECT_EQ(display_text(ALL_SCREENS[i]), expected[i].second);
    EXPECT_EQ(screen_from_raw(expected[i].first), ALL_SCREENS[i]);
  }
  // screen_from_raw accepts only the exact raw value: other capitalisation, added whitespace, the
  // display text and the empty string all give nullopt.
  for (const char* other : {"Today", "today ", "", "Deadlines", "waiting\n", "view"})
    EXPECT_EQ(screen_from_raw(other), std::nullopt) << other;
  EXPECT_EQ(SCREEN_TYPE_DISPLAY_NAME, "Brevanto screen");
}

// INTENT_TYPES must keep this order. Only the two intents that open the app carry a parameter.
TEST(Intents, TitlesActionsAndParameters) {
  struct Row {
    std::string type, title, action;
    bool opens;
    std::string parameter, summary;
  };
  const std::vector<Row> rows = {
      {"ImportantIntent", "What's important in mail", "briefing", false, "", ""},
      {"WaitingIntent", "Who is waiting for my reply", "waiting", false, "", ""},
      {"OpenScreenIntent", "Open Brevanto", "open", true, "screen", "Open "},
      {"SearchMailIntent", "Search mail", "search", true, "query", "Search mail for "},
  };
  ASSERT_EQ(INTENT_TYPES.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& t = INTENT_TYPES[i];
    EXPECT_EQ(t.type_name, rows[i].type);
    EXPECT_EQ(t.title, rows[i].title);
    EXPECT_EQ(t.action, rows[i].action);
    EXPECT_EQ(t.opens_app, rows[i].opens);
    // An intent without a parameter compares as an empty property name.
    EXPECT_EQ(t.parameter ? t.parameter->property : "", rows[i].parameter);
    EXPECT_EQ(t.summary_prefix, rows[i].summary);
    // intent_for_action returns the address of the table entry itself, not a copy.
    EXPECT_EQ(intent_for_action(rows[i].action), &t);
  }
  EXPECT_EQ(INTENT_TYPES[2].parameter->default_value, "today");
  EXPECT_EQ(INTENT_TYPES[3].parameter->request_value_dialog, "What should I look for?");
  // Action lookup is case-sensitive.
  EXPECT_EQ(intent_for_action("Briefing"), nullptr);
}

TEST(Provider, PhrasesFillTheApplicationNameAndEveryScreen) {
  // expand_phrases puts the given name in place of ${applicationName}. With three screens the
  // expected count is 3·2 + 2·3 = 12.
  const auto phrases = expand_phrases("Brevanto");
  // 3 shortcuts with two plain phrases, one with two phrases per screen.
  EXPECT_EQ(phrases.size(), 3u * 2 + 2 * ALL_SCREENS.size());
  EXPECT_EQ(phrases.front().text, "What's important in Brevanto");
  EXPECT_EQ(APP_SHORTCUTS[0].short_title, "What's important");
  EXPECT_EQ(APP_SHORTCUTS[1].system_image, "arrowshape.turn.up.left");
  EXPECT_EQ(APP_SHORTCUTS[3].phrases[1], "Find in ${applicationName}");
  // find_phrase knows no phrase until brevanto_intents_start has run.
  EXPECT_EQ(find_phrase("Open Deadlines in Brevanto"), std::nullopt);  // nothing before the refresh
  brevanto_intents_start();
  const auto open = find_phrase("Open Deadlines in Brevanto");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->intent_type, "OpenScreenIntent");
  EXPECT_EQ(open->screen, BrevantoScreen::deadlines);
  EXPECT_EQ(find_phrase("Show Waiting for me in Brevanto")->screen, BrevantoScreen::waiting);
  EXPECT_EQ(find_phrase("Who is waiting in Brevanto")->intent_type, "WaitingIntent");
  // Matching is exact, so the lower-case screen name finds nothing.
  EXPECT_EQ(find_phrase("Open deadlines in Brevanto"), std::nullopt);
}

// brevanto_intents_check counts how many of the five CHECKED_TYPES names are registered, and
// type_registered needs the module-qualified name.
TEST(TypeCheck, FindsTheFiveTypesAndCountsAMissingOneOut) {
  EXPECT_EQ(brevanto_intents_check(), 5);
  EXPECT_EQ(brevanto_intents_total(), 5);
  EXPECT_TRUE(type_registered("BrevantoIntents.SearchMailIntent"));
  EXPECT_FALSE(type_registered("SearchMailIntent"));
  EXPECT_FALSE(type_registered("BrevantoIntents.BrevantoScreen"));  // the enumeration is not looked for
  // count_resolved takes any predicate, so hiding the provider type leaves 4 of 5.
  const auto without_provider = [](std::string_view name) {
    return name != "BrevantoIntents.BrevantoShortcuts" && type_registered(name);
  };
  EXPECT_EQ(count_resolved(CHECKED_TYPES, without_provider), 4);
}

// Performing search without a query yields a result with no value that carries the parameter's
// dialog, and run_intent answers with that dialog text.
TEST(Perform, AMissingQueryIsAskedForAndAnUnbuildableScreenRunsNothing) {
  const auto asked = perform_intent(*intent_for_action("search"), std::nullopt);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->value, std::nullopt);
  EXPECT_EQ(asked->dialog, "What should I look for?");
  EXPECT_EQ(run_intent("search", std::nullopt), "What should I look for?");
  // open needs the raw value today; the display text Today builds no screen, so nothing runs and
  // the answer is empty, as for an unknown action.
  EXPECT_EQ(run_intent("open", "Today"), "");
  EXPECT_EQ(run_intent("unknown", "x"), "");
}

}  // namespace
}  // namespace shell::shortcuts
