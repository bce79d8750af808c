/*
 * Plays sequences of main-frame events into a fresh CommitWatch and checks four things: which
 * address it watches afterwards, what each call tells the backend to do with its timer, what
 * expired() asks to load again, and how wait() grows. The watch follows only the latest load and
 * forgets it when that load commits, ends or is replaced. Events about other loads leave it alone.
 * Each case builds its own watch, so no state carries from one case to the next.
 */
#include "platform/commit_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell::platform {
namespace {

// This address is of another origin than CORE, which is why an ask for it is expected not to be
// watched.
const std::string START_PAGE = "brevanto://localhost/index.html";
const std::string CORE = "http://127.0.0.1:4000/";
const std::string SETTINGS = CORE + "app/settings";
const std::string FILE_ANSWER = CORE + "export.txt";
const std::string FORM_ANSWER = CORE + "submit";
const std::string AWAY = "https://example.org/away";

// One event of a view's main frame, as the backend hands it to the watch.
struct Event {
  // Each kind maps to one CommitWatch call in play; decide_get and decide_post differ only in the
  // method passed to decided().
  enum Kind { ask, decide_get, decide_post, refuse, start, commit, replaced, ended, expire } kind;
  std::string uri = {};
  std::string shown = {};  // ask: the page shown
};

struct Case {
  const char* name;
  std::vector<Event> events;
  std::string watched;  // the address watched after them
};

// Return values are dropped here; the timer test below calls the watch directly to check them.
void play(CommitWatch& watch, const Event& e) {
  switch (e.kind) {
    case Event::ask:
      watch.asked(e.uri, e.shown);
      break;
    case Event::decide_get:
      watch.decided(e.uri, "GET");
      break;
    case Event::decide_post:
      watch.decided(e.uri, "POST");
      break;
    case Event::refuse:
      watch.refused(e.uri);
      break;
    case Event::start:
      watch.started();
      break;
    case Event::commit:
      watch.committed(e.uri);
      break;
    case Event::replaced:
      watch.failed(e.uri, CommitWatch::Failure::replaced);
      break;
    case Event::ended:
      watch.failed(e.uri, CommitWatch::Failure::ended);
      break;
    case Event::expire:
      watch.expired();
      break;
  }
}

// An empty watched address means the watch follows nothing once the events are played.
TEST(CommitWatch, FollowsTheLatestLoadUntilThatLoadCommitsOrEnds) {
  using E = Event;
  const std::vector<Case> cases = {
      // Events of other loads leave the watch.
      {"its start before its policy check is reported", {{E::ask, CORE, START_PAGE}, {E::start}}, CORE},
      {"late events of the start-up page",
       {{E::ask, CORE, START_PAGE},
        {E::decide_get, CORE},
        {E::start},
        {E::commit, START_PAGE},
        {E::ended, START_PAGE}},
       CORE},
      {"a late commit of the core page before", {{E::ask, SETTINGS, CORE}, {E::commit, CORE}}, SETTINGS},
      {"a failure of the core page before", {{E::ask, SETTINGS, CORE}, {E::ended, CORE}}, SETTINGS},
      {"a failure elsewhere than the address refused",
       {{E::ask, CORE, START_PAGE}, {E::start}, {E::refuse, AWAY}, {E::ended, START_PAGE}},
       CORE},
      {"a load replaced, or stopped to be started again",
       {{E::ask, CORE, START_PAGE}, {E::replaced, CORE}},
       CORE},
      {"a restart's own stop",
       {{E::ask, CORE, START_PAGE}, {E::start}, {E::expire}, {E::ask, CORE, START_PAGE}, {E::replaced, CORE}},
       CORE},
      // The load's own end, whatever it is.
      {"its commit", {{E::ask, CORE, START_PAGE}, {E::start}, {E::commit, CORE}}, ""},
      {"its commit without a reported start", {{E::ask, CORE, START_PAGE}, {E::commit, CORE}}, ""},
      {"its commit where a redirect took it",
       {{E::ask, CORE, START_PAGE}, {E::decide_get, CORE}, {E::start}, {E::commit, CORE + "app/inbox"}},
       ""},
      {"an answer the view refuses",
       {{E::ask, FILE_ANSWER, CORE}, {E::decide_get, FILE_ANSWER}, {E::start}, {E::ended, FILE_ANSWER}},
       ""},
      {"a redirect the view refuses",
       {{E::ask, CORE + "go", CORE}, {E::start}, {E::refuse, AWAY}, {E::ended, AWAY}},
       ""},
      {"a network error", {{E::ask, SETTINGS, CORE}, {E::ended, SETTINGS}}, ""},
      // What is never watched.
      {"a move to the fragment of the page shown", {{E::ask, CORE + "#top", CORE}}, ""},
      {"a move to another fragment of the page shown", {{E::ask, SETTINGS + "#b", SETTINGS + "#a"}}, ""},
      {"an address of another origin", {{E::ask, CORE, START_PAGE}, {E::ask, START_PAGE, START_PAGE}}, ""},
      {"a form's answer", {{E::decide_post, FORM_ANSWER}, {E::start}}, ""},
      {"a form's answer in place of a load watched",
       {{E::ask, CORE, START_PAGE}, {E::start}, {E::decide_post, FORM_ANSWER}, {E::start}},
       ""},
      {"a load whose address the policy check never saw", {{E::start}}, ""},
      {"such a load in place of a load watched", {{E::decide_get, SETTINGS}, {E::start}, {E::start}}, ""},
      {"a load of another origin in place of a load watched",
       {{E::ask, CORE, START_PAGE}, {E::start}, {E::decide_get, START_PAGE}, {E::start}},
       ""},
      // What is.
      {"a fragment of another page", {{E::ask, SETTINGS + "#a", CORE}}, SETTINGS + "#a"},
      {"the address of the page shown, fragment and all",
       {{E::ask, SETTINGS + "#b", SETTINGS + "#b"}},
       SETTINGS + "#b"},
      // A load the page started: the view still reads the address before it, the policy check the new one.
      {"a link of the page", {{E::decide_get, SETTINGS}, {E::start}}, SETTINGS},
      {"a link of the page after the shell's load committed",
       {{E::ask, CORE, START_PAGE}, {E::commit, CORE}, {E::decide_get, SETTINGS}, {E::start}},
       SETTINGS},
      {"a link clicked while the shell's load is under way",
       {{E::ask, CORE, START_PAGE},
        {E::decide_get, CORE},
        {E::start},
        {E::decide_get, SETTINGS},
        {E::start},
        {E::replaced, CORE}},
       SETTINGS},
      {"the shell's load asked for while the page's is under way",
       {{E::decide_get, SETTINGS},
        {E::start},
        {E::ask, CORE, CORE + "#x"},
        {E::decide_get, CORE},
        {E::start},
        {E::replaced, SETTINGS}},
       CORE},
  };
  for (const auto& c : cases) {
    CommitWatch watch;
    for (const auto& e : c.events) play(watch, e);
    // The case name is printed on failure, since every case shares this one expectation.
    EXPECT_EQ(watch.target(), c.watched) << c.name;
  }
}

TEST(CommitWatch, TellsTheBackendWhatToDoWithItsTimer) {
  using T = CommitWatch::Timer;
  CommitWatch watch;
  // Asking for a load of CORE while START_PAGE is shown starts a watch, so the backend arms its
  // timer.
  EXPECT_EQ(watch.asked(CORE, START_PAGE), T::arm);
  EXPECT_EQ(watch.started(), T::keep);
  // A commit of some other address does not end the watched load, so the timer is kept.
  EXPECT_EQ(watch.committed(START_PAGE), T::keep);
  EXPECT_EQ(watch.committed(CORE), T::stop);
  watch.decided(SETTINGS, "GET");
  // A GET passed by the policy check and then started is the page's own load, and it is watched
  // from its start.
  EXPECT_EQ(watch.started(), T::arm);  // a load of the page
  EXPECT_EQ(watch.failed(SETTINGS, CommitWatch::Failure::ended), T::stop);
  // A move to a fragment of the page shown is never watched, so a pending timer is stopped.
  EXPECT_EQ(watch.asked(CORE + "#a", CORE), T::stop);
  watch.decided(SETTINGS, "GET");
  EXPECT_EQ(watch.started(), T::arm);
  // A second start with no new policy decision is a load whose address is unknown; it replaces the
  // watched one, and the timer stops.
  EXPECT_EQ(watch.started(), T::stop);  // another load, whose address is not known
}

// A load is only ever started again at its own address: the one asked for, or the one the policy check
// passed for the page's own load, never the address the view reads meanwhile.
TEST(CommitWatch, StartsAgainOnlyTheAddressOfTheLoadWatched) {
  // Each case plays events and then lets the timer expire once.
  struct Expiry {
    const char* name;
    std::vector<Event> events;
    std::string again;  // what is loaded again; empty: nothing
  };
  using E = Event;
  const std::vector<Expiry> cases = {
      {"the shell's load", {{E::ask, CORE, START_PAGE}, {E::start}}, CORE},
      {"the shell's load, not yet started", {{E::ask, CORE, START_PAGE}}, CORE},
      {"the page's load",
       {{E::decide_get, CORE}, {E::commit, CORE}, {E::decide_get, SETTINGS}, {E::start}},
       SETTINGS},
      {"the user's load in place of the shell's",
       {{E::ask, CORE, START_PAGE}, {E::start}, {E::decide_get, SETTINGS}, {E::start}},
       SETTINGS},
      {"a load whose address is not known", {{E::start}}, ""},
  };
  for (const auto& c : cases) {
    CommitWatch watch;
    for (const auto& e : c.events) play(watch, e);
    EXPECT_EQ(watch.expired(), c.again) << c.name;
    // After an expiry the watch keeps watching exactly when it returned an address to load again.
    EXPECT_EQ(watch.watching(), !c.again.empty()) << c.name;
  }
}

TEST(CommitWatch, ALoadStartedAgainWaitsTwiceAsLongAndAnotherLoadTheFirstWaitAgain) {
  CommitWatch watch;
  watch.asked(CORE, START_PAGE);
  // The first wait of a fresh load must be positive, since the later waits are checked as
  // multiples of it.
  const auto first = watch.wait();
  ASSERT_GT(first.count(), 0);
  EXPECT_EQ(watch.expired(), CORE);
  watch.asked(CORE, START_PAGE);
  // Each restart of the same load doubles the wait: first, then 2x, then 4x.
  EXPECT_EQ(watch.wait(), 2 * first);
  EXPECT_EQ(watch.expired(), CORE);
  watch.asked(CORE, START_PAGE);
  EXPECT_EQ(watch.wait(), 4 * first);
  watch.committed(CORE);
  watch.asked(CORE, START_PAGE);
  // A commit resets the backoff, so the next ask waits the first wait again.
  EXPECT_EQ(watch.wait(), first);
  watch.asked(SETTINGS, START_PAGE);
  // Asking for a different address also starts from the first wait.
  EXPECT_EQ(watch.wait(), first);
}

}  // namespace
}  // namespace shell::platform
