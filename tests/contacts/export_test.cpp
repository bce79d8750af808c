// The export of contact photos from a vdir: names, bytes, count, the staging swap, refusals and bad input;
// and the shell's pass with its status file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "../support/app_state_fixture.h"
#include "../support/eventually.h"
#include "../support/fake_app.h"
#include "../support/temp_dir.h"
#include "contacts/avatar_export.h"
#include "contacts/photo_export.h"
#include "contacts/photo_names.h"
#include "prefs/prefs_store.h"
#include "util/timing.h"

namespace shell::contacts {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

const fs::path FIXTURE = fs::path(BREVANTO_FIXTURES_DIR) / "vdir";

std::string photo3() {
  std::string out;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) out += static_cast<char>(b);
  return out;
}

std::string photo4() {
  std::string out;
  for (int i = 0; i < 20; ++i) out += std::string("\x89PNG\r\n\x1a\nfour", 12);
  return out;
}

// name -> bytes of every file in the folder.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder))
    out[entry.path().filename().string()] = read_text(entry.path());
  return out;
}

const std::map<std::string, std::string>& fixture_photos() {
  static const std::map<std::string, std::string> expected = {
      {"85e20fa15f500fa17c1b6975c6647445094c26d9.img", photo4()},  // ann@example.com, Carol's photo last
      {"0b73f531bad6f8e303807943368b82dbab0de3cc.img", photo3()},  // ann.work@example.com
      {"97ec78b292ab06a5b64d5cc50140b2a3fd901061.img", photo4()},  // bob@example.org
  };
  return expected;
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    util::set_time_scale(0.001);
    fs::copy(FIXTURE, book, fs::copy_options::recursive);
  }
  void TearDown() override { util::set_time_scale(1); }
  testing::TempDir dir;
  fs::path book = dir.path() / "contacts";
  fs::path folder = dir.path() / "data" / "avatars";
};

TEST_F(Export, TheFixtureBookGivesOnePhotoPerAddressNamedByItsHash) {
  fs::create_directories(folder);
  write_text(folder / "old.img", "old");
  fs::create_directories(staging_folder(folder) / "left");  // from an interrupted pass
  EXPECT_EQ(export_photos(folder, book), 4);
  EXPECT_EQ(files_of(folder), fixture_photos());
  EXPECT_FALSE(fs::exists(staging_folder(folder)));
  EXPECT_EQ(staging_folder(dir.path() / "data" / "avatars/"), dir.path() / "data" / "avatars.new");
}

TEST_F(Export, AddressesDifferingOnlyInBlanksAndCaseShareOneFileCountedTwice) {
  fs::remove_all(book);
  fs::create_directories(book);
  write_text(book / "a.vcf",
             "BEGIN:VCARD\nEMAIL:Ann@Example.com\nEMAIL: ann@example.COM\nEMAIL:bad\xff@x\n"
             "PHOTO;ENCODING=b:aGVsbG8=\nEND:VCARD\n");
  EXPECT_EQ(export_photos(folder, book), 2);
  EXPECT_EQ(files_of(folder),
            (std::map<std::string, std::string>{{"85e20fa15f500fa17c1b6975c6647445094c26d9.img", "hello"}}));
  // An empty book leaves an empty folder.
  fs::remove(book / "a.vcf");
  EXPECT_EQ(export_photos(folder, book), 0);
  EXPECT_TRUE(fs::is_empty(folder));
}

// Bytes this process has handed to write(2) so far (the test runs on one thread).
std::uint64_t bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// A card whose photo is `size` bytes of `letter` ("A", "B" or "C": base64 "QUFB", "QkJC", "Q0ND"), with the
// addresses <prefix><i>@example.com for i in [first, first + addresses).
std::string card_of(char letter, std::size_t size, int first, int addresses, const std::string& prefix) {
  static const std::map<char, std::string> quad = {{'A', "QUFB"}, {'B', "QkJC"}, {'C', "Q0ND"}};
  std::string card = "BEGIN:VCARD\nVERSION:3.0\n";
  for (int i = first; i < first + addresses; ++i)
    card += "EMAIL:" + prefix + std::to_string(i) + "@example.com\n";
  card += "PHOTO;ENCODING=b:";
  for (std::size_t i = 0; i < size / 3; ++i) card += quad.at(letter);
  return card + "\nEND:VCARD\n";
}

// A contact with many addresses costs one photo's bytes, not one per address; a later contact that shares
// an address replaces that one name only, never the photo linked under the others.
TEST_F(Export, APhotoIsWrittenOnceAndLinkedUnderEveryOtherAddress) {
  constexpr std::size_t PHOTO = 96 * 1024;
  fs::remove_all(book);
  fs::create_directories(book);
  write_text(book / "a.vcf", card_of('A', PHOTO, 0, 400, "many"));
  write_text(book / "b.vcf", card_of('B', 3, 7, 1, "many"));
  const auto before = bytes_written();
  EXPECT_EQ(export_photos(folder, book), 401);
  EXPECT_LT(bytes_written() - before, 2 * PHOTO);
  const auto files = files_of(folder);
  ASSERT_EQ(files.size(), 400u);
  for (int i = 0; i < 400; ++i) {
    const auto name = *normalize_address("many" + std::to_string(i) + "@example.com");
    EXPECT_EQ(files.at(photo_file_name(name)), i == 7 ? "BBB" : std::string(PHOTO, 'A')) << i;
  }
}

// The bytes a pass may write: links to a photo already written cost nothing; the first photo that does
// not fit spends the budget, and no new photo is written after it, however small.
TEST_F(Export, APassStopsWritingNewPhotosOnceItsBudgetIsSpent) {
  fs::remove_all(book);
  fs::create_directories(book);
  write_text(book / "a.vcf", card_of('A', 300, 0, 3, "a"));
  write_text(book / "b.vcf", card_of('B', 402, 0, 2, "b"));
  write_text(book / "c.vcf", card_of('C', 3, 0, 2, "c"));
  PhotoBudget budget{.bytes = 650};
  EXPECT_EQ(export_photos(folder, book, budget), 3);
  EXPECT_EQ(budget.skipped, 4);
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 3; ++i)
    expected[photo_file_name("a" + std::to_string(i) + "@example.com")] = std::string(300, 'A');
  EXPECT_EQ(files_of(folder), expected);
}

TEST_F(Export, WithoutAReadableBookTheFolderIsLeftAsItWas) {
  fs::create_directories(folder);
  write_text(folder / "keep.img", "keep");
  const fs::path loop = dir.path() / "loop";
  fs::create_symlink(loop, loop);
  for (const fs::path& missing : {dir.path() / "nothing", loop, book / "ann.vcf"})
    EXPECT_EQ(export_photos(folder, missing), EXPORT_DENIED) << missing;
  EXPECT_EQ(files_of(folder), (std::map<std::string, std::string>{{"keep.img", "keep"}}));
  EXPECT_FALSE(fs::exists(staging_folder(folder)));
}

TEST_F(Export, OversizedLoopingAndBrokenEntriesAreSkipped) {
  fs::create_symlink(book / "inner", book / "inner");        // a subfolder link that loops
  fs::create_directory_symlink(book, book / "work" / "up");  // and one that leads back up
  {
    // 50 MB of card: refused by its size, never read.
    std::ofstream big(book / "big.vcf");
    big << "BEGIN:VCARD\nEMAIL:big@example.com\nPHOTO;ENCODING=b:aGVsbG8=\n";
  }
  fs::resize_file(book / "big.vcf", 50u << 20);
  EXPECT_EQ(export_photos(folder, book), 4);
  EXPECT_EQ(files_of(folder), fixture_photos());
}

TEST_F(Export, AStagingFolderThatCannotBeMadeFailsAndKeepsTheFolder) {
  fs::create_directories(folder);
  write_text(folder / "keep.img", "keep");
  // The staging folder would have to be made inside a file.
  const fs::path file_parent = dir.path() / "file";
  write_text(file_parent, "x");
  EXPECT_EQ(export_photos(file_parent / "avatars", book), EXPORT_FAILED);
  EXPECT_EQ(files_of(folder), (std::map<std::string, std::string>{{"keep.img", "keep"}}));
}

TEST_F(Export, AnExportKilledHalfWayLeavesThePreviousFolderWhole) {
  ASSERT_EQ(export_photos(folder, book), 4);
  // A book large enough that the pass is still writing when it is killed.
  const fs::path large = dir.path() / "large";
  fs::create_directories(large);
  {
    std::ofstream out(large / "many.vcf");
    for (int i = 0; i < 20000; ++i)
      out << "BEGIN:VCARD\nEMAIL:person" << i << "@example.com\nPHOTO;ENCODING=b:aGVsbG8=\nEND:VCARD\n";
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    export_photos(folder, large);
    ::_exit(0);
  }
  const fs::path staging = staging_folder(folder);
  auto written = [&] {
    std::error_code error;
    return fs::is_directory(staging, error) && !fs::is_empty(staging, error);
  };
  testing::eventually(written, 60s, 1ms);  // looked at often: the pass is to be caught half-way
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the pass ended before it was killed";
  EXPECT_EQ(files_of(folder), fixture_photos());
  // The next pass removes the remains and swaps in a whole folder.
  EXPECT_EQ(export_photos(folder, book), 4);
  EXPECT_EQ(files_of(folder), fixture_photos());
  EXPECT_FALSE(fs::exists(staging));
}

// The shell's pass: the preference decides between exporting with a status file and removing both.
TEST_F(Export, ThePassWritesTheStatusFileAndRemovesBothWhenTheOptionIsOff) {
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);  // the book at <dir>/contacts
  prefs::PrefsFile file;
  file.settings.avatars_contacts = true;
  testing::AppStateFixture fixture(file);
  const fs::path& data = fixture.data_dir();
  const auto state = fixture.state;
  write_text(dir.path() / "outside.img", "outside");

  auto pass = [&] {
    spawn_avatar_export(state);
    spawn_avatar_export(state);  // while one runs: nothing more
    ASSERT_TRUE(testing::eventually([] { return !AVATAR_EXPORT_RUNNING; }));
  };
  pass();
  EXPECT_EQ(files_of(data / "avatars"), fixture_photos());
  const auto status = nlohmann::json::parse(read_text(data / "avatars-status.json"));
  EXPECT_EQ(status["count"], 4);
  EXPECT_EQ(status["denied"], false);
  EXPECT_EQ(status["failed"], false);
  EXPECT_GT(status["at"].get<std::int64_t>(), 1700000000);
  EXPECT_NE(read_text(data / "log" / "desktop.log").find(" contacts: 4\n"), std::string::npos);

  (void)prefs::update_prefs(state->prefs, [](prefs::PrefsFile& f) { f.settings.avatars_contacts = false; });
  pass();
  EXPECT_FALSE(fs::exists(data / "avatars"));
  EXPECT_FALSE(fs::exists(data / "avatars-status.json"));
  EXPECT_EQ(read_text(dir.path() / "outside.img"), "outside");
  EXPECT_TRUE(fs::exists(book / "ann.vcf"));

  // Without the book: denied, recorded as such.
  (void)prefs::update_prefs(state->prefs, [](prefs::PrefsFile& f) { f.settings.avatars_contacts = true; });
  fs::remove_all(book);
  pass();
  EXPECT_EQ(read_text(data / "avatars-status.json").substr(read_text(data / "avatars-status.json").find(",")),
            R"(,"count":0,"denied":true,"failed":false})");
}

}  // namespace
}  // namespace shell::contacts
